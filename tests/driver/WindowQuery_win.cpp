#include "WindowQuery_win.h"

#include <iterator>

namespace {

constexpr wchar_t kDialogClass[] = L"#32770";
constexpr wchar_t kPopupMenuClass[] = L"#32768";
constexpr int kFrameInset = 3;
// Wine's taskbar draws each notification icon in a cell this much wider than a
// small icon, from the taskbar's right end leftwards.
constexpr int kTrayIconBorder = 2;
constexpr UINT kReplyTimeoutMs = 1000;

BOOL CALLBACK Collect(HWND window, LPARAM windows)
{
    reinterpret_cast<std::vector<HWND>*>(windows)->push_back(window);
    return TRUE;
}

bool Contains(const std::wstring& text, const std::wstring& wanted)
{
    return text.find(wanted) != std::wstring::npos;
}

// Class names compare without case, as the system registers them.
bool IsOfClass(HWND window, const wchar_t* name)
{
    return lstrcmpiW(ClassOf(window).c_str(), name) == 0;
}

int GreyLevel(DWORD bgra)
{
    const int blue = static_cast<int>(bgra & 0xFF);
    const int green = static_cast<int>((bgra >> 8) & 0xFF);
    const int red = static_cast<int>((bgra >> 16) & 0xFF);
    return (red * 299 + green * 587 + blue * 114) / 1000;
}

} // namespace

std::vector<HWND> VisibleTopLevelWindows()
{
    std::vector<HWND> windows;
    EnumWindows(&Collect, reinterpret_cast<LPARAM>(&windows));
    std::vector<HWND> visible;
    for (HWND window : windows) {
        if (IsWindowVisible(window))
            visible.push_back(window);
    }
    return visible;
}

std::vector<HWND> Controls(HWND window)
{
    std::vector<HWND> controls;
    EnumChildWindows(window, &Collect, reinterpret_cast<LPARAM>(&controls));
    return controls;
}

std::wstring ClassOf(HWND window)
{
    wchar_t name[256] = {};
    GetClassNameW(window, name, static_cast<int>(std::size(name)));
    return name;
}

std::wstring TextOf(HWND window)
{
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kReplyTimeoutMs, &length))
        return {};
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                             SMTO_ABORTIFHUNG, kReplyTimeoutMs, &copied))
        return {};
    text.resize(copied);
    return text;
}

std::wstring WithoutAccelerators(const std::wstring& caption)
{
    std::wstring plain;
    for (size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == L'&' && ++i == caption.size())
            break;
        plain += caption[i];
    }
    return plain;
}

HWND FindDialog(const std::wstring& text)
{
    for (HWND window : VisibleTopLevelWindows()) {
        if (!IsOfClass(window, kDialogClass))
            continue;
        if (Contains(TextOf(window), text))
            return window;
        for (HWND control : Controls(window)) {
            if (Contains(TextOf(control), text))
                return window;
        }
    }
    return nullptr;
}

HWND FindButton(HWND dialog, const std::wstring& caption)
{
    for (HWND control : Controls(dialog)) {
        if (IsOfClass(control, L"Button") && WithoutAccelerators(TextOf(control)) == caption)
            return control;
    }
    return nullptr;
}

HWND FindTaskbar()
{
    return FindWindowW(L"Shell_TrayWnd", nullptr);
}

HWND FindPopupMenu()
{
    for (HWND window : VisibleTopLevelWindows()) {
        if (IsOfClass(window, kPopupMenuClass))
            return window;
    }
    return nullptr;
}

POINT RightmostTrayIconCenter(HWND taskbar)
{
    RECT bounds{};
    GetWindowRect(taskbar, &bounds);
    const int cell = GetSystemMetrics(SM_CXSMICON) + 2 * kTrayIconBorder;
    return POINT{bounds.right - cell / 2, (bounds.top + bounds.bottom) / 2};
}

DWORD ProcessOf(HWND window)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process;
}

std::vector<int> GreyLevels(HWND window)
{
    RECT bounds{};
    GetWindowRect(window, &bounds);
    const int width = bounds.right - bounds.left - 2 * kFrameInset;
    const int height = bounds.bottom - bounds.top - 2 * kFrameInset;
    if (width <= 0 || height <= 0)
        return {};
    // One copy of the screen area into 32-bit pixels, then a look at each.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    const HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    std::vector<int> levels;
    if (bitmap) {
        const HGDIOBJ previous = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, screen, bounds.left + kFrameInset, bounds.top + kFrameInset, SRCCOPY);
        const auto* pixels = static_cast<const DWORD*>(bits);
        levels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
        for (int i = 0; i < width * height; ++i)
            levels.push_back(GreyLevel(pixels[i]));
        SelectObject(memory, previous);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return levels;
}
