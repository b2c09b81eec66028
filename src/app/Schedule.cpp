/*
 * Formats, parses and compares the stored run and boot times. ReadDecimal reads one number in the
 * way "%d" does, ParseRunTime reads up to five dash-separated fields with it and checks their
 * ranges, and IsSameBoot compares a boot time derived from up-time with a stored one.
 */
#include "app/Schedule.h"

#include <cstdio>
#include <cwctype>
#include <limits>

namespace {

// Reads one decimal field as "%d" does (leading white space, a sign, digits).
// Values beyond the int range saturate, so they fail the range check later
// instead of overflowing.
bool ReadDecimal(const std::wstring& text, size_t& pos, int& value)
{
    // Leading white space is skipped before the sign.
    while (pos < text.size() && std::iswspace(static_cast<std::wint_t>(text[pos])))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == L'-' || text[pos] == L'+'))
        negative = text[pos++] == L'-';
    const size_t digitsBegin = pos;
    long long magnitude = 0;
    for (; pos < text.size() && text[pos] >= L'0' && text[pos] <= L'9'; ++pos) {
        // Once the magnitude passes the int maximum it stops growing but the digits are still
        // consumed; the largest value it reaches still fits in long long.
        if (magnitude <= std::numeric_limits<int>::max())
            magnitude = magnitude * 10 + (text[pos] - L'0');
    }
    if (pos == digitsBegin)
        return false;
    // A negative saturated value becomes -INT_MAX, which also fails the range check.
    if (magnitude > std::numeric_limits<int>::max())
        magnitude = std::numeric_limits<int>::max();
    value = static_cast<int>(negative ? -magnitude : magnitude);
    return true;
}

} // namespace

std::wstring FormatRunTime(const RunTimeFields& fields)
{
    wchar_t text[128];
    std::swprintf(text, sizeof text / sizeof text[0], L"%04d-%02d-%02d-%02d-%02d",
                  fields.year, fields.month, fields.day, fields.hour, fields.minute);
    return text;
}

std::optional<RunTimeFields> ParseRunTime(const std::wstring& text)
{
    RunTimeFields f;
    int* const fields[] = {&f.year, &f.month, &f.day, &f.hour, &f.minute};
    size_t pos = 0;
    int converted = 0;
    // Parsing stops at the first missing dash or number, and any text after the fifth field is
    // ignored.
    for (int* field : fields) {
        if (converted > 0 && (pos >= text.size() || text[pos++] != L'-'))
            break;
        if (!ReadDecimal(text, pos, *field))
            break;
        ++converted;
    }
    if (converted == 0)
        return std::nullopt;
    // A missing day stays 0 and fails this check, so at least three fields are needed: year, month
    // and day, with hour and minute then 0.
    const bool inRange = f.year >= 1970 && f.year <= 3000 && f.month >= 1 && f.month <= 12 &&
                         f.day >= 1 && f.day <= 31 && f.hour >= 0 && f.hour <= 23 &&
                         f.minute >= 0 && f.minute <= 59;
    if (!inRange)
        return std::nullopt;
    return f;
}

int64_t BootTimeSeconds(int64_t nowSeconds, uint32_t upTimeMs)
{
    return nowSeconds - static_cast<int64_t>(upTimeMs / 1000u);
}

bool IsSameBoot(int64_t nowSeconds, uint32_t upTimeMs, int64_t storedBootSeconds)
{
    // Integer division truncates toward zero, so a difference of 359 s gives 5 minutes (same boot)
    // and 360 s gives 6 (a new boot).
    const int64_t minutes = (BootTimeSeconds(nowSeconds, upTimeMs) - storedBootSeconds) / 60;
    return minutes >= -5 && minutes <= 5;
}
