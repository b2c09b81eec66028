// dlgdriver: works the dialogs of the programs under test from outside, as a
// user would, in the same desktop. Exit code 0 on success; otherwise a message
// on stderr and 1 (not found, timed out) or 2 (bad command line).
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cwchar>
#include <cwctype>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Output_win.h"
#include "WindowQuery_win.h"

namespace {

using Arguments = std::vector<std::wstring>;

constexpr unsigned long kDefaultTimeoutMs = 10000;
constexpr DWORD kPollMs = 100;
// A menu is looked at as soon as it opens: its program may cover it with a
// dialog a moment later.
constexpr DWORD kMenuPollMs = 10;
constexpr unsigned long kMenuDrawnTimeoutMs = 2000;
// A menu's background is lighter than this; its text, even grayed, darker.
constexpr int kMenuBackgroundGrey = 200;

// Polls until `condition` holds (true) or `timeoutMs` has passed (false).
bool WaitUntil(unsigned long timeoutMs, const std::function<bool()>& condition, DWORD pollMs = kPollMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        if (condition())
            return true;
        if (GetTickCount() - start >= timeoutMs) // right across the wrap of the tick
            return false;
        Sleep(pollMs);
    }
}

// A whole number, decimal or 0x-prefixed hexadecimal; nothing when `text` is not one.
std::optional<unsigned long> Number(const std::wstring& text)
{
    wchar_t* end = nullptr;
    const unsigned long value = std::wcstoul(text.c_str(), &end, 0);
    if (text.empty() || !std::iswdigit(text[0]) || *end != L'\0')
        return std::nullopt;
    return value;
}

// The optional number at `index`, or `fallback` when it is not given.
std::optional<unsigned long> OptionalNumber(const Arguments& arguments, size_t index, unsigned long fallback)
{
    return index < arguments.size() ? Number(arguments[index]) : fallback;
}

std::wstring HandleText(HWND window)
{
    wchar_t text[16];
    std::swprintf(text, std::size(text), L"0x%08lX", static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(window)));
    return text;
}

// One window per line, fields split by tabs: texts escape their own.
std::wstring Escaped(const std::wstring& text)
{
    std::wstring escaped;
    for (wchar_t c : text) {
        switch (c) {
        case L'\\': escaped += L"\\\\"; break;
        case L'\t': escaped += L"\\t"; break;
        case L'\n': escaped += L"\\n"; break;
        case L'\r': escaped += L"\\r"; break;
        default: escaped += c; break;
        }
    }
    return escaped;
}

// A screen rectangle as "LEFT TOP RIGHT BOTTOM".
std::wstring RectText(HWND window)
{
    RECT bounds{};
    GetWindowRect(window, &bounds);
    return std::to_wstring(bounds.left) + L" " + std::to_wstring(bounds.top) + L" " + std::to_wstring(bounds.right) +
           L" " + std::to_wstring(bounds.bottom);
}

int Fail(const std::wstring& message)
{
    PrintError(L"dlgdriver: " + message + L"\n");
    return 1;
}

int Usage();

HWND WaitForDialog(const std::wstring& text, unsigned long timeoutMs)
{
    HWND dialog = nullptr;
    WaitUntil(timeoutMs, [&] { return (dialog = FindDialog(text)) != nullptr; });
    return dialog;
}

// wait TEXT [TIMEOUT_MS]: prints the dialog's handle and title.
int Wait(const Arguments& arguments)
{
    const std::optional<unsigned long> timeout = OptionalNumber(arguments, 1, kDefaultTimeoutMs);
    if (!timeout)
        return Usage();
    const HWND dialog = WaitForDialog(arguments[0], *timeout);
    if (!dialog)
        return Fail(L"no dialog shows \"" + arguments[0] + L"\"");
    Print(HandleText(dialog) + L"\t" + Escaped(TextOf(dialog)) + L"\n");
    return 0;
}

// The enabled button `caption` of the dialog that shows `text`, waiting for the
// dialog if need be; null after a message when there is none.
HWND WaitForEnabledButton(const std::wstring& text, const std::wstring& caption)
{
    const HWND dialog = WaitForDialog(text, kDefaultTimeoutMs);
    if (!dialog) {
        Fail(L"no dialog shows \"" + text + L"\"");
        return nullptr;
    }
    const HWND button = FindButton(dialog, caption);
    if (!button) {
        Fail(L"the dialog has no button \"" + caption + L"\"");
        return nullptr;
    }
    if (!IsWindowEnabled(button)) {
        Fail(L"the button \"" + caption + L"\" is disabled");
        return nullptr;
    }
    return button;
}

// press TEXT CAPTION: clicks the button, waiting for the dialog if need be.
int Press(const Arguments& arguments)
{
    const std::wstring& caption = arguments[1];
    const HWND button = WaitForEnabledButton(arguments[0], caption);
    if (!button)
        return 1;
    // Posted, not sent: a click that opens another modal dialog must not block
    // the driver. The notification goes where the button sends its own: to its
    // parent, the dialog or a page inside it.
    const WPARAM command = MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED);
    if (!PostMessageW(GetParent(button), WM_COMMAND, command, reinterpret_cast<LPARAM>(button)))
        return Fail(L"could not press \"" + caption + L"\"");
    return 0;
}

// The control `idText` of the dialog that shows `text`, waiting for the dialog if
// need be; null after a message when there is none.
HWND WaitForControl(const std::wstring& text, const std::wstring& idText)
{
    const std::optional<unsigned long> id = Number(idText);
    const HWND dialog = WaitForDialog(text, kDefaultTimeoutMs);
    if (!dialog) {
        Fail(L"no dialog shows \"" + text + L"\"");
        return nullptr;
    }
    const HWND control = id ? GetDlgItem(dialog, static_cast<int>(*id)) : nullptr;
    if (!control)
        Fail(L"the dialog has no control " + idText);
    return control;
}

// click TEXT CAPTION: clicks a radio button or check box as the mouse would, so
// that it changes its state and then tells its dialog.
int Click(const Arguments& arguments)
{
    const HWND button = WaitForEnabledButton(arguments[0], arguments[1]);
    if (!button)
        return 1;
    SendMessageW(button, BM_CLICK, 0, 0);
    return 0;
}

// type TEXT ID CHARS: replaces what the edit control ID holds by CHARS, typed
// one character after the other.
int Type(const Arguments& arguments)
{
    const HWND edit = WaitForControl(arguments[0], arguments[1]);
    if (!edit)
        return 1;
    if (!IsWindowEnabled(edit))
        return Fail(L"the control " + arguments[1] + L" is disabled");
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SendMessageW(edit, WM_CLEAR, 0, 0);
    for (wchar_t c : arguments[2])
        SendMessageW(edit, WM_CHAR, c, 1);
    return 0;
}

// state TEXT ID: prints "ENABLED CHECKED" of control ID, each 1 or 0.
int State(const Arguments& arguments)
{
    const HWND control = WaitForControl(arguments[0], arguments[1]);
    if (!control)
        return 1;
    const bool checked = SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
    Print(std::to_wstring(IsWindowEnabled(control) ? 1 : 0) + L" " + std::to_wstring(checked ? 1 : 0) + L"\n");
    return 0;
}

// gone TEXT [TIMEOUT_MS]
int Gone(const Arguments& arguments)
{
    const std::optional<unsigned long> timeout = OptionalNumber(arguments, 1, kDefaultTimeoutMs);
    if (!timeout)
        return Usage();
    if (!WaitUntil(*timeout, [&] { return FindDialog(arguments[0]) == nullptr; }))
        return Fail(L"a dialog still shows \"" + arguments[0] + L"\"");
    return 0;
}

// list: every visible top-level window as HANDLE, CLASS, TITLE, then each of
// its controls on a line of its own, indented by a tab, as HANDLE, ID, CLASS, TEXT.
int List(const Arguments&)
{
    std::wstring listing;
    for (HWND window : VisibleTopLevelWindows()) {
        listing += HandleText(window) + L"\t" + Escaped(ClassOf(window)) + L"\t" + Escaped(TextOf(window)) + L"\n";
        for (HWND control : Controls(window)) {
            listing += L"\t" + HandleText(control) + L"\t" + std::to_wstring(GetDlgCtrlID(control)) + L"\t" +
                       Escaped(ClassOf(control)) + L"\t" + Escaped(TextOf(control)) + L"\n";
        }
    }
    Print(listing);
    return 0;
}

// rect TEXT: prints the dialog's screen rectangle, waiting for it if need be.
int Rect(const Arguments& arguments)
{
    const HWND dialog = WaitForDialog(arguments[0], kDefaultTimeoutMs);
    if (!dialog)
        return Fail(L"no dialog shows \"" + arguments[0] + L"\"");
    Print(RectText(dialog) + L"\n");
    return 0;
}

// taskbar: prints the taskbar's screen rectangle.
int Taskbar(const Arguments&)
{
    const HWND taskbar = FindTaskbar();
    if (!taskbar)
        return Fail(L"the desktop has no taskbar");
    Print(RectText(taskbar) + L"\n");
    return 0;
}

// tray: prints the screen point "X Y" of the rightmost notification-area icon,
// where a click reaches the program that put it there.
int Tray(const Arguments&)
{
    const HWND taskbar = FindTaskbar();
    if (!taskbar)
        return Fail(L"the desktop has no taskbar");
    const POINT center = RightmostTrayIconCenter(taskbar);
    Print(std::to_wstring(center.x) + L" " + std::to_wstring(center.y) + L"\n");
    return 0;
}

// foreground: prints the foreground window as HANDLE, CLASS, TITLE: the one
// that receives the keyboard; handle 0x00000000 when there is none.
int Foreground(const Arguments&)
{
    const HWND window = GetForegroundWindow();
    Print(HandleText(window) + L"\t" + Escaped(ClassOf(window)) + L"\t" + Escaped(TextOf(window)) + L"\n");
    return 0;
}

// The darkest grey level inside a drawn menu; none while the screen does not
// show the menu's light background yet.
std::optional<int> DrawnMenuDarkestGrey(HWND menu)
{
    const std::vector<int> levels = GreyLevels(menu);
    const auto light =
        std::count_if(levels.begin(), levels.end(), [](int level) { return level >= kMenuBackgroundGrey; });
    if (levels.empty() || light * 2 < static_cast<std::ptrdiff_t>(levels.size()))
        return std::nullopt;
    return *std::min_element(levels.begin(), levels.end());
}

// menu [TIMEOUT_MS]: waits for a popup menu, then prints at once its screen
// rectangle and the darkest grey level (0-255) inside its frame, and below them
// the other visible windows of its program, one a line as HANDLE, CLASS, TITLE.
// The items of another program's menu cannot be read; the grey level tells
// enabled items (black text) from grayed ones (light grey text).
int Menu(const Arguments& arguments)
{
    const std::optional<unsigned long> timeout = OptionalNumber(arguments, 0, kDefaultTimeoutMs);
    if (!timeout)
        return Usage();
    HWND menu = nullptr;
    if (!WaitUntil(*timeout, [&] { return (menu = FindPopupMenu()) != nullptr; }, kMenuPollMs))
        return Fail(L"no popup menu is open");
    // Read once the menu is drawn and two looks agree.
    std::optional<int> darkest;
    std::optional<int> previous;
    const bool settled = WaitUntil(kMenuDrawnTimeoutMs, [&] {
        previous = std::exchange(darkest, DrawnMenuDarkestGrey(menu));
        return darkest && darkest == previous;
    }, kMenuPollMs);
    if (!settled)
        return Fail(L"the menu is not drawn");
    std::wstring report = RectText(menu) + L" " + std::to_wstring(*darkest) + L"\n";
    for (HWND window : VisibleTopLevelWindows()) {
        if (window != menu && ProcessOf(window) == ProcessOf(menu))
            report += HandleText(window) + L"\t" + Escaped(ClassOf(window)) + L"\t" + Escaped(TextOf(window)) + L"\n";
    }
    Print(report);
    return 0;
}

struct Command {
    const wchar_t* name;
    const wchar_t* usage;
    size_t minArguments;
    size_t maxArguments;
    int (*run)(const Arguments&);
};

const Command kCommands[] = {
    {L"wait", L"wait TEXT [TIMEOUT_MS]", 1, 2, &Wait},
    {L"press", L"press TEXT CAPTION", 2, 2, &Press},
    {L"click", L"click TEXT CAPTION", 2, 2, &Click},
    {L"type", L"type TEXT ID CHARS", 3, 3, &Type},
    {L"state", L"state TEXT ID", 2, 2, &State},
    {L"gone", L"gone TEXT [TIMEOUT_MS]", 1, 2, &Gone},
    {L"list", L"list", 0, 0, &List},
    {L"rect", L"rect TEXT", 1, 1, &Rect},
    {L"taskbar", L"taskbar", 0, 0, &Taskbar},
    {L"tray", L"tray", 0, 0, &Tray},
    {L"menu", L"menu [TIMEOUT_MS]", 0, 1, &Menu},
    {L"foreground", L"foreground", 0, 0, &Foreground},
};

int Usage()
{
    std::wstring usage = L"usage:\n";
    for (const Command& command : kCommands)
        usage += std::wstring(L"  dlgdriver ") + command.usage + L"\n";
    PrintError(usage);
    return 2;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2)
        return Usage();
    const Arguments arguments(argv + 2, argv + argc);
    for (const Command& command : kCommands) {
        if (std::wstring(argv[1]) != command.name)
            continue;
        if (arguments.size() < command.minArguments || arguments.size() > command.maxArguments)
            return Usage();
        return command.run(arguments);
    }
    return Usage();
}
