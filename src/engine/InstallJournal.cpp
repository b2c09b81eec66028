/*
 * Turns an install plan and its progress into UTF-16 journal text and back, and checks that a
 * decoded plan touches only the suite and working folders. EncodeJournalPlan writes a header, a
 * phases line, one tab-separated line per step and a closing plan line with the step count.
 * Progress and rollback records are appended later as single lines. DecodeJournal accepts a
 * journal only when the plan part is present and consistent, then replays the done and undone
 * records in order to learn how far the install or its rollback got.
 */
#include "engine/InstallJournal.h"

#include "engine/FileList.h"
#include "framework/Text.h"

#include <cwchar>

namespace {

const std::wstring HEADER = L"morvex install journal 1";
// Indexed by the StepKind value, so its order must stay Move, MakeDir, Delete, Enable as in the
// enum; encoding and parsing both rely on it.
const wchar_t* const KIND_NAMES[] = {L"move", L"mkdir", L"delete", L"enable"};

std::vector<uint8_t> Utf16Bytes(const std::wstring& text)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() * 2);
    for (const wchar_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>((c >> 8) & 0xFF));
    }
    return bytes;
}

// The complete lines of the text (each ended by CR LF); a last line without its end is dropped.
std::vector<std::wstring> CompleteLines(const std::vector<uint8_t>& bytes)
{
    std::wstring text;
    // An odd byte left at the end is ignored, because only whole pairs are read.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8));
    std::vector<std::wstring> lines;
    size_t start = 0;
    // Only text followed by CR LF becomes a line, so a record cut off mid-write never reaches the
    // parser.
    for (size_t end = text.find(L"\r\n"); end != std::wstring::npos; end = text.find(L"\r\n", start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::vector<std::wstring> Fields(const std::wstring& line)
{
    std::vector<std::wstring> fields;
    size_t start = 0;
    for (size_t tab = line.find(L'\t'); tab != std::wstring::npos; tab = line.find(L'\t', start)) {
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    fields.push_back(line.substr(start));
    return fields;
}

std::optional<size_t> Number(const std::wstring& text)
{
    // At most nine digits, so the value fits an unsigned long; signs and spaces, which wcstoul
    // would accept, are refused first.
    if (text.empty() || text.size() > 9 || text.find_first_not_of(L"0123456789") != std::wstring::npos)
        return std::nullopt;
    return static_cast<size_t>(std::wcstoul(text.c_str(), nullptr, 10));
}

// Empty, or "sha256:" or "md5:" and the digits of such a digest.
bool IsDigestText(const std::wstring& text)
{
    const auto hexOf = [&](const std::wstring& prefix, size_t digits) {
        return StartsWith(text, prefix) && text.size() == prefix.size() + digits &&
               text.find_first_not_of(L"0123456789abcdef", prefix.size()) == std::wstring::npos;
    };
    return text.empty() || hexOf(L"sha256:", 64) || hexOf(L"md5:", 32);
}

std::optional<InstallStep> ParseStep(const std::vector<std::wstring>& fields)
{
    // A step line holds: step, the kind, 0 or 1 for targetFree, a non-empty from, a to that may be
    // empty, and the digest text.
    if (fields.size() != 6 || fields[0] != L"step" || (fields[2] != L"0" && fields[2] != L"1") || fields[3].empty() ||
        !IsDigestText(fields[5]))
        return std::nullopt;
    for (size_t kind = 0; kind < std::size(KIND_NAMES); ++kind) {
        // The digest is narrowed character by character, which loses nothing because IsDigestText
        // allowed only ASCII.
        if (fields[1] == KIND_NAMES[kind])
            return InstallStep{static_cast<StepKind>(kind), fields[3], fields[4], fields[2] == L"1",
                               std::string(fields[5].begin(), fields[5].end())};
    }
    return std::nullopt;
}

bool PhasesFit(const InstallPlan& plan)
{
    return plan.backupBegin <= plan.installBegin && plan.installBegin <= plan.commitBegin &&
           plan.commitBegin <= plan.commitEnd && plan.commitEnd <= plan.steps.size();
}

bool IsInside(const std::wstring& path, const std::wstring& folder)
{
    const std::wstring prefix = ToLower(folder) + L"\\";
    if (folder.empty() || !StartsWith(ToLower(path), prefix))
        return false;
    const std::wstring names = L"\\" + path.substr(prefix.size()) + L"\\";
    return names.find(L"\\.\\") == std::wstring::npos && names.find(L"\\..\\") == std::wstring::npos &&
           names.find(L"\\\\") == std::wstring::npos && names.find(L'/') == std::wstring::npos;
}

} // namespace

std::vector<uint8_t> EncodeJournalPlan(const InstallPlan& plan)
{
    std::wstring text = HEADER + L"\r\n";
    text += L"phases\t" + std::to_wstring(plan.backupBegin) + L"\t" + std::to_wstring(plan.installBegin) + L"\t" +
            std::to_wstring(plan.commitBegin) + L"\t" + std::to_wstring(plan.commitEnd) + L"\r\n";
    for (const InstallStep& step : plan.steps) {
        text += std::wstring(L"step\t") + KIND_NAMES[static_cast<size_t>(step.kind)] + L"\t" +
                (step.targetFree ? L"1" : L"0") + L"\t" + step.from + L"\t" + step.to + L"\t" + WidenListText(step.digest) +
                L"\r\n";
    }
    // Written last, so a journal cut before this line does not decode.
    text += L"plan\t" + std::to_wstring(plan.steps.size()) + L"\r\n";
    return Utf16Bytes(text);
}

std::vector<uint8_t> EncodeJournalProgress(size_t done)
{
    return Utf16Bytes(L"done\t" + std::to_wstring(done) + L"\r\n");
}

std::vector<uint8_t> EncodeJournalRollback(size_t undoneFrom)
{
    return Utf16Bytes(L"undone\t" + std::to_wstring(undoneFrom) + L"\r\n");
}

std::optional<JournalRecord> DecodeJournal(const std::vector<uint8_t>& bytes)
{
    const std::vector<std::wstring> lines = CompleteLines(bytes);
    if (lines.size() < 3 || lines[0] != HEADER)
        return std::nullopt;
    const std::vector<std::wstring> phases = Fields(lines[1]);
    if (phases.size() != 5 || phases[0] != L"phases")
        return std::nullopt;
    JournalRecord record;
    size_t* const bounds[] = {&record.plan.backupBegin, &record.plan.installBegin, &record.plan.commitBegin,
                              &record.plan.commitEnd};
    for (size_t i = 0; i < 4; ++i) {
        const std::optional<size_t> value = Number(phases[i + 1]);
        if (!value)
            return std::nullopt;
        *bounds[i] = *value;
    }
    size_t line = 2;
    for (; line < lines.size() && StartsWith(lines[line], L"step\t"); ++line) {
        const std::optional<InstallStep> step = ParseStep(Fields(lines[line]));
        if (!step)
            return std::nullopt;
        record.plan.steps.push_back(*step);
    }
    const std::vector<std::wstring> end = line < lines.size() ? Fields(lines[line]) : std::vector<std::wstring>{};
    // A missing or malformed count becomes an empty optional, which compares unequal and so
    // rejects.
    if (end.size() != 2 || end[0] != L"plan" || Number(end[1]) != record.plan.steps.size() || !PhasesFit(record.plan))
        return std::nullopt;
    for (++line; line < lines.size(); ++line) {
        const std::vector<std::wstring> progress = Fields(lines[line]);
        const std::optional<size_t> count = progress.size() == 2 ? Number(progress[1]) : std::nullopt;
        if (!count)
            return std::nullopt;
        // A done record counts only before any rollback, and it may never decrease. The first
        // undone record may be done+1, because FirstStepToUndo counts a step that was under way
        // but looks finished. After that, undone may only shrink, and never past commitEnd. For
        // example, done=3 allows undone 4, then 3, then 2.
        if (progress[0] == L"done" && !record.undoneFrom && *count >= record.done && *count <= record.plan.steps.size()) {
            record.done = *count;
        } else if (progress[0] == L"undone" && *count <= record.undoneFrom.value_or(record.done + 1) &&
                   *count <= record.plan.commitEnd) {
            record.undoneFrom = *count;
        } else {
            return std::nullopt;
        }
    }
    // Each line counts its characters plus CR LF, at two bytes each: done\t5 gives (6+2)*2 = 16.
    // The bytes of a cut record are left out.
    record.completeBytes = 0;
    for (const std::wstring& text : lines)
        record.completeBytes += (text.size() + 2) * 2;
    return record;
}

bool StaysWithin(const InstallPlan& plan, const std::wstring& suiteRoot, const std::wstring& workDir)
{
    const auto allowed = [&](const std::wstring& path) {
        return IsInside(path, suiteRoot) || IsInside(path, workDir);
    };
    for (const InstallStep& step : plan.steps) {
        // MakeDir and Delete carry an empty to, which IsInside would refuse, so only Move and
        // Enable check theirs.
        const bool hasTarget = step.kind == StepKind::Move || step.kind == StepKind::Enable;
        if (!allowed(step.from) || (hasTarget && !allowed(step.to)))
            return false;
    }
    return true;
}
