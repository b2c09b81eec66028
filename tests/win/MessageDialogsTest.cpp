// The message dialogs run modally, driven from inside their own modal loops.
#include "run/RunChannel.h"
#include "ui/MessageDialogs_win.h"
#include "ui/ProgressDlg_win.h"
#include "ui/ResourceIds.h"
#include "ui/WindowMessages.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

// The result of a dialog that was still open when its script gave up on it.
constexpr INT_PTR LEFT_OPEN = -100;

// Something to do to the open dialog `atMs` after it started.
struct Step {
    // Milliseconds after the script's start at which the step becomes due.
    DWORD atMs;
    std::function<void(HWND dialog)> action;
};

// Holds the state of one RunModal call; `next` indexes the first step not yet run, and since Tick
// stops at the first step that is not yet due, `steps` must be sorted by atMs.
struct Script {
    Dialog* dialog;
    std::vector<Step> steps;
    DWORD limitMs;
    DWORD start = GetTickCount();
    UINT_PTR timer = 0;
    size_t next = 0;
};

// Points at the script of the RunModal call in progress and is null otherwise; Tick reads it here
// because a thread timer callback receives no user data.
Script* g_script = nullptr;

void CALLBACK Tick(HWND, UINT, UINT_PTR timer, DWORD)
{
    // A tick of an earlier script may still be queued.
    if (!g_script || timer != g_script->timer)
        return;
    Script& script = *g_script;
    const DWORD elapsed = GetTickCount() - script.start;
    // Runs every step that is due, in order, and stops once the dialog window is gone, so an
    // action that ends the dialog keeps later steps from running against a closed window.
    while (script.next < script.steps.size() && script.steps[script.next].atMs <= elapsed && script.dialog->Window())
        script.steps[script.next++].action(script.dialog->Window());
    // A dialog still open after limitMs is ended with LEFT_OPEN, so a test whose script never
    // closes it fails on the result instead of hanging.
    if (elapsed > script.limitMs && script.dialog->Window())
        EndDialog(script.dialog->Window(), LEFT_OPEN);
}

// Runs `dialog` modally and performs `steps` from inside its modal loop; ends it
// with LEFT_OPEN when it is still open after `limitMs`.
INT_PTR RunModal(Dialog& dialog, std::vector<Step> steps, DWORD limitMs = 3000)
{
    // The script is built here, so `start` is taken just before DoModal and every atMs counts from
    // the moment the dialog opens.
    Script script{&dialog, std::move(steps), limitMs};
    g_script = &script;
    // A thread timer with no window is dispatched by whatever message loop is running, which here
    // is the dialog's modal loop, so the actions run while DoModal is blocked.
    script.timer = SetTimer(nullptr, 0, 20, &Tick);
    const INT_PTR result = dialog.DoModal();
    // The timer is killed and g_script cleared only after DoModal returns, so a tick still queued
    // afterwards sees either a null script or a different timer id and does nothing.
    KillTimer(nullptr, script.timer);
    g_script = nullptr;
    return result;
}

void Click(HWND dialog, int buttonId)
{
    // BM_CLICK makes the button send its WM_COMMAND to the dialog exactly as a mouse click would.
    SendMessageW(GetDlgItem(dialog, buttonId), BM_CLICK, 0, 0);
}

void CloseBox(HWND dialog)
{
    // Standard dialog handling turns WM_CLOSE into an IDCANCEL command, which is why closing
    // through the close box is expected to return IDCANCEL.
    SendMessageW(dialog, WM_CLOSE, 0, 0);
}

std::wstring Text(HWND window)
{
    // Text longer than 511 characters is cut off, and the zeroed buffer gives an empty string when
    // nothing is read.
    wchar_t text[512] = {};
    GetWindowTextW(window, text, 512);
    return text;
}

// The leading fields of a DIALOGEX template in this program's resources.
struct TemplateHeader {
    DWORD style = 0;
    WORD controls = 0;
    short width = 0;
    short height = 0;
};

// When the template cannot be found, an all-zero header comes back, so the style checks fail
// instead of reading through a null pointer.
TemplateHeader ReadTemplateHeader(UINT templateId)
{
    const HMODULE module = GetModuleHandleW(nullptr);
    const HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(templateId), RT_DIALOG);
    const auto* bytes = resource ? static_cast<const BYTE*>(LockResource(LoadResource(module, resource))) : nullptr;
    TemplateHeader header;
    if (!bytes)
        return header;
    // dlgVer, signature, helpID, exStyle, style, cDlgItems, x, y, cx, cy
    std::memcpy(&header.style, bytes + 12, sizeof header.style);
    std::memcpy(&header.controls, bytes + 16, sizeof header.controls);
    std::memcpy(&header.width, bytes + 22, sizeof header.width);
    std::memcpy(&header.height, bytes + 24, sizeof header.height);
    return header;
}

// The bottom-right corner of the work area: where the tray dialogs end in the test
// desktops. In Wine's "shell" desktop (./run test) it is just above the right end of
// the taskbar along the bottom of the screen; Wine without a desktop has a taskbar
// window of no size, with no room beside it.
POINT WorkAreaCorner()
{
    // If the call fails, the area stays zero and the corner is (0, 0).
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    return {area.right, area.bottom};
}

using Factory = std::function<std::unique_ptr<Dialog>()>;

// Builds a factory for dialogs whose constructor takes only a parent, and creates each one without
// a parent.
template <typename T>
Factory Make()
{
    return [] { return std::make_unique<T>(nullptr); };
}

// The run of the progress dialogs whose progress a test does not look at.
RunChannel g_channel;

Factory MakePartition()
{
    // The same drive and size texts are checked word for word in
    // PartitionTextNamesTheDriveAndTheSpace.
    return [] { return std::make_unique<PartitionDlg>(nullptr, L"C:", L"600"); };
}

Factory MakeServerBusy(int32_t waitMinutes)
{
    return [waitMinutes] { return std::make_unique<ServerBusyDlg>(nullptr, waitMinutes); };
}

Factory MakeCupdate()
{
    return [] { return std::make_unique<CupdateDlg>(nullptr, g_channel); };
}

// Gives the dialog a system menu before it initialises itself.
template <typename Base>
class WithSystemMenu : public Base {
public:
    using Base::Base;

protected:
    // The style is changed before the base class initialises, so the base already sees a system
    // menu; this lets a test inspect the close command of dialogs whose templates have no
    // WS_SYSMENU.
    BOOL OnInitDialog() override
    {
        const HWND window = this->Window();
        SetWindowLongPtrW(window, GWL_STYLE, GetWindowLongPtrW(window, GWL_STYLE) | WS_SYSMENU);
        return Base::OnInitDialog();
    }
};

class MessageDialogs : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Registers the progress bar class once for the suite, because the progress dialog's
        // template contains a progress bar control.
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
        InitCommonControlsEx(&controls);
    }
};

TEST_F(MessageDialogs, FramesPlacementAndCloseBox)
{
    struct Case {
        const char* name;
        Factory make;
        bool closeBox;
    };
    const Case cases[] = {
        {"AskDlg", Make<AskDlg>(), true},
        {"UpdaterDlg", Make<UpdaterDlg>(), true},
        {"HasNewOfficeDlg", Make<HasNewOfficeDlg>(), true},
        {"PartitionDlg", MakePartition(), true},
        {"OfficeRunningDlg", Make<OfficeRunningDlg>(), true},
        {"WaitDlg", Make<WaitDlg>(), false},
        {"DownloadErrDlg", Make<DownloadErrDlg>(), true},
        {"RemoveOldErrDlg", Make<RemoveOldErrDlg>(), true},
        {"OfficeRunningErrDlg", Make<OfficeRunningErrDlg>(), true},
        {"DisableOfficeErrDlg", Make<DisableOfficeErrDlg>(), true},
        {"ServerBusyDlg", MakeServerBusy(125), true},
        {"SuccessDlg", Make<SuccessDlg>(), true},
        {"ErrConditionDlg", Make<ErrConditionDlg>(), true},
        {"LastDlg", Make<LastDlg>(), true},
        {"UpdaterErrDlg", Make<UpdaterErrDlg>(), true},
        {"CupdateDlg", MakeCupdate(), false},
    };
    const POINT corner = WorkAreaCorner();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<Dialog> dialog = c.make();
        const TemplateHeader header = ReadTemplateHeader(dialog->TemplateId());
        // Only the progress dialog shows itself when it is created modeless.
        const bool visible = dialog->TemplateId() == IDD_CUPDATE;
        // The template must carry WS_SYSMENU only where the case expects a close box, and
        // WS_VISIBLE only for the progress template.
        EXPECT_EQ(header.style, static_cast<DWORD>(DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION |
                                                   (c.closeBox ? WS_SYSMENU : 0) | (visible ? WS_VISIBLE : 0)));
        std::wstring caption;
        RECT window{};
        RECT client{};
        // The template size is in dialog units; MapDialogRect converts it to pixels using the open
        // dialog's font, so it can be compared with the client rectangle.
        RECT templateSize{0, 0, header.width, header.height};
        LONG_PTR exStyle = 0;
        const auto inspectAndClose = [&](HWND open) {
            caption = Text(open);
            GetWindowRect(open, &window);
            GetClientRect(open, &client);
            MapDialogRect(open, &templateSize);
            exStyle = GetWindowLongPtrW(open, GWL_EXSTYLE);
            CloseBox(open);
        };
        const INT_PTR result = RunModal(*dialog, {{100, inspectAndClose}});
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_EQ(caption, L"TarnvelOffice");
        EXPECT_NE(exStyle & WS_EX_TOPMOST, 0);
        // The window's right and bottom edges must sit exactly on the work area's corner.
        EXPECT_EQ(window.right, corner.x);
        EXPECT_EQ(window.bottom, corner.y);
        // Placing it left its size alone.
        EXPECT_GT(client.right, 0);
        EXPECT_EQ(client.right, templateSize.right);
        EXPECT_EQ(client.bottom, templateSize.bottom);
    }
}

// For every button, checks its label, that clicking it ends the dialog with its id, and whether it
// is the default button.
TEST_F(MessageDialogs, EachButtonEndsTheDialogWithItsId)
{
    struct Case {
        const char* name;
        Factory make;
        int button;
        const wchar_t* label;
        bool isDefault;
    };
    const Case cases[] = {
        {"AskDlg", Make<AskDlg>(), IDOK, L"确定", false},
        {"AskDlg", Make<AskDlg>(), IDCANCEL, L"取消", true},
        {"UpdaterDlg", Make<UpdaterDlg>(), IDOK, L"升级", true},
        {"UpdaterDlg", Make<UpdaterDlg>(), IDCANCEL, L"退出", false},
        {"HasNewOfficeDlg", Make<HasNewOfficeDlg>(), IDOK, L"升级", true},
        {"HasNewOfficeDlg", Make<HasNewOfficeDlg>(), IDCANCEL, L"退出", false},
        {"PartitionDlg", MakePartition(), IDOK, L"继续", true},
        {"PartitionDlg", MakePartition(), IDCANCEL, L"取消", false},
        {"OfficeRunningDlg", Make<OfficeRunningDlg>(), IDOK, L"继续", true},
        {"OfficeRunningDlg", Make<OfficeRunningDlg>(), IDCANCEL, L"取消", false},
        {"WaitDlg", Make<WaitDlg>(), IDOK, L"立即更新", true},
        {"WaitDlg", Make<WaitDlg>(), IDC_LATER, L"稍后更新", false},
        {"WaitDlg", Make<WaitDlg>(), IDCANCEL, L"放弃更新", false},
        {"DownloadErrDlg", Make<DownloadErrDlg>(), IDCANCEL, L"确定", true},
        {"RemoveOldErrDlg", Make<RemoveOldErrDlg>(), IDOK, L"确定", true},
        {"OfficeRunningErrDlg", Make<OfficeRunningErrDlg>(), IDOK, L"确定", true},
        {"DisableOfficeErrDlg", Make<DisableOfficeErrDlg>(), IDOK, L"确定", true},
        {"ServerBusyDlg", MakeServerBusy(125), IDOK, L"确定", true},
        {"SuccessDlg", Make<SuccessDlg>(), IDOK, L"完成", true},
        {"CupdateDlg", MakeCupdate(), IDOK, L"隐藏", true},
        {"CupdateDlg", MakeCupdate(), IDCANCEL, L"取消升级", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " button " + std::to_string(c.button));
        const std::unique_ptr<Dialog> dialog = c.make();
        std::wstring label;
        LRESULT defaultId = 0;
        const auto inspectAndClick = [&](HWND open) {
            label = Text(GetDlgItem(open, c.button));
            defaultId = SendMessageW(open, DM_GETDEFID, 0, 0);
            Click(open, c.button);
        };
        const INT_PTR result = RunModal(*dialog, {{100, inspectAndClick}});
        EXPECT_EQ(result, c.button);
        EXPECT_EQ(label, c.label);
        // DM_GETDEFID puts DC_HASDEFID in the high word only when the dialog has a default push
        // button, and puts that button's id in the low word.
        EXPECT_EQ(HIWORD(defaultId), DC_HASDEFID);
        EXPECT_EQ(LOWORD(defaultId) == c.button, c.isDefault);
    }
}

// A parent that counts the requests for the update list.
class CountingParent {
public:
    CountingParent()
    {
        // The count is static because Proc has no pointer to its instance, so each new parent
        // resets it before its window is created.
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &CountingParent::Proc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"MorvexTestParent";
        RegisterClassW(&windowClass);
        s_updateListRequests = 0;
        m_window = CreateWindowExW(0, windowClass.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                   windowClass.hInstance, nullptr);
    }
    ~CountingParent() { DestroyWindow(m_window); }
    CountingParent(const CountingParent&) = delete;
    CountingParent& operator=(const CountingParent&) = delete;

    HWND Window() const { return m_window; }
    static int UpdateListRequests() { return s_updateListRequests; }

private:
    // Counts update list requests and passes every message on to DefWindowProcW.
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_SHOW_UPDATE_LIST)
            ++s_updateListRequests;
        return DefWindowProcW(window, message, wParam, lParam);
    }

    static inline int s_updateListRequests = 0;
    HWND m_window = nullptr;
};

TEST_F(MessageDialogs, UpdateListAsksTheParentAndStaysOpen)
{
    const CountingParent parent;
    ASSERT_NE(parent.Window(), nullptr);
    HasNewOfficeDlg dialog(parent.Window());
    std::wstring label;
    int requestsWhileOpen = -1;
    bool stillShown = false;
    const auto askForTheList = [&](HWND open) {
        label = Text(GetDlgItem(open, IDC_UPDATE_LIST));
        Click(open, IDC_UPDATE_LIST);
    };
    const auto lookAndAccept = [&](HWND open) {
        requestsWhileOpen = CountingParent::UpdateListRequests();
        stillShown = IsWindowVisible(open) != FALSE;
        Click(open, IDOK);
    };
    // The first step asks for the list at 100 ms; the second, at 400 ms, reads the count and
    // visibility while the dialog is still open and then accepts it.
    const INT_PTR result = RunModal(dialog, {{100, askForTheList}, {400, lookAndAccept}});
    EXPECT_EQ(label, L"更新列表");
    EXPECT_EQ(requestsWhileOpen, 1);
    EXPECT_TRUE(stillShown);
    EXPECT_EQ(result, IDOK);
    // The count is still 1 after OK, so accepting sends no further request.
    EXPECT_EQ(CountingParent::UpdateListRequests(), 1);
}

TEST_F(MessageDialogs, PartitionTextNamesTheDriveAndTheSpace)
{
    PartitionDlg dialog(nullptr, L"C:", L"600");
    std::wstring text;
    const auto readAndContinue = [&](HWND open) {
        text = Text(GetDlgItem(open, IDC_SPACE_TEXT));
        Click(open, IDOK);
    };
    const INT_PTR result = RunModal(dialog, {{100, readAndContinue}});
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(text, L"C:盘至少需要600兆空间。请清理磁盘后，点击“继续”继续升级，或点击“取消”取消升级。");
}

TEST_F(MessageDialogs, ProgressFollowsTheChannel)
{
    RunChannel channel;
    // Progress is published before the dialog exists, so the first read shows the position the
    // dialog opened with.
    channel.Publish(IDS_DOWNLOAD_PROGRESS, 30);
    CupdateDlg dialog(nullptr, channel);
    HWND bar = nullptr;
    std::wstring firstPercent = L"unread";
    LRESULT firstPosition = -1;
    LRESULT rangeHigh = -1;
    LRESULT rangeLow = -1;
    std::wstring percent;
    LRESULT position = -1;
    std::wstring paceTexts = L"unread";
    // Before its first timer the dialog shows the position it opened with; the
    // download then moves on to 45 and the timer, every half second, follows.
    const auto readFirstAndAdvance = [&](HWND open) {
        bar = GetDlgItem(open, IDC_PROGRESS);
        firstPercent = Text(GetDlgItem(open, IDC_PERCENT));
        firstPosition = SendMessageW(bar, PBM_GETPOS, 0, 0);
        // With wParam FALSE, PBM_GETRANGE returns the high limit; with TRUE it returns the low
        // limit.
        rangeHigh = SendMessageW(bar, PBM_GETRANGE, FALSE, 0);
        rangeLow = SendMessageW(bar, PBM_GETRANGE, TRUE, 0);
        channel.Publish(IDS_DOWNLOAD_PROGRESS, 45);
    };
    const auto readAndHide = [&](HWND open) {
        percent = Text(GetDlgItem(open, IDC_PERCENT));
        position = SendMessageW(bar, PBM_GETPOS, 0, 0);
        paceTexts = Text(GetDlgItem(open, IDC_TIME_LEFT)) + Text(GetDlgItem(open, IDC_FETCHED)) +
                    Text(GetDlgItem(open, IDC_RATE));
        Click(open, IDOK);
    };
    const INT_PTR result = RunModal(dialog, {{100, readFirstAndAdvance}, {900, readAndHide}});
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(firstPercent, L"");
    EXPECT_EQ(firstPosition, 30);
    EXPECT_EQ(rangeLow, 0);
    EXPECT_EQ(rangeHigh, 100);
    EXPECT_EQ(percent, L"45%");
    EXPECT_EQ(position, 45);
    // Only a percentage was published and no byte counts, so all three pace texts must stay empty.
    EXPECT_EQ(paceTexts, L"") << "a worker that tells no bytes";
}

// What the pace's three texts say at one moment.
struct PaceTextsShown {
    std::wstring timeLeft;
    std::wstring fetched;
    std::wstring rate;
};

PaceTextsShown ReadPace(HWND dialog)
{
    return {Text(GetDlgItem(dialog, IDC_TIME_LEFT)), Text(GetDlgItem(dialog, IDC_FETCHED)),
            Text(GetDlgItem(dialog, IDC_RATE))};
}

// Bytes a second of a rate text such as "706 KB/秒" or "1.2 MB/秒"; 0 when it is not one.
double ShownRate(const std::wstring& text)
{
    std::wsmatch match;
    if (!std::regex_match(text, match, std::wregex(LR"((\d+(?:\.\d)?) (KB|MB)/秒)")))
        return 0;
    // Worked values: "706 KB/秒" gives 706 × 1024 = 722944, and "1.2 MB/秒" gives 1.2 × 1048576 ≈
    // 1258291; only one decimal digit is accepted.
    return std::stod(match[1].str()) * (match[2] == L"KB" ? 1024.0 : 1024.0 * 1024.0);
}

// Minutes of a time-left text such as "还需约 14 分钟"; -1 when it is not one.
int ShownMinutes(const std::wstring& text)
{
    std::wsmatch match;
    // "还需约 14 分钟" gives 14; any other form of the text, the estimating text for example, gives -1.
    return std::regex_match(text, match, std::wregex(LR"(还需约 (\d+) 分钟)")) ? std::stoi(match[1].str()) : -1;
}

TEST_F(MessageDialogs, PaceTellsTheBytesTheRateAndTheTimeLeft)
{
    constexpr uint64_t MiB = 1024 * 1024;
    constexpr uint64_t TOTAL = 600 * MiB;
    // 123 × 1048576 / 10 truncates to 12897484 bytes, shown as 12.3 MB.
    constexpr uint64_t FIRST = MiB * 123 / 10;
    constexpr uint64_t RATE = MiB; // a second, published in tenths every 100 ms
    constexpr DWORD GROWTH_FROM_MS = 800;
    constexpr int GROWTH_STEPS = 31;
    // Adding 31 × 1048576 / 10 = 3250585 bytes gives 16148069 bytes, shown as 15.4 MB.
    constexpr uint64_t LAST = FIRST + GROWTH_STEPS * RATE / 10;
    RunChannel channel;
    channel.Publish(IDS_DOWNLOAD_PROGRESS, 2);
    channel.PublishBytes(FIRST, TOTAL);
    CupdateDlg dialog(nullptr, channel);
    PaceTextsShown early;
    PaceTextsShown steady;
    // Still for the first timers, then a megabyte a second for 3.1 seconds,
    // then still again until the timers have read the last figure.
    std::vector<Step> steps{{700, [&](HWND open) { early = ReadPace(open); }}};
    for (int step = 1; step <= GROWTH_STEPS; ++step) {
        // Step k publishes at 800 + 100k ms, so the 31 steps run from 900 ms to 3900 ms and each
        // adds a tenth of a MiB.
        steps.push_back({GROWTH_FROM_MS + 100 * static_cast<DWORD>(step),
                         [&channel, step](HWND) { channel.PublishBytes(FIRST + step * RATE / 10, TOTAL); }});
    }
    // The final read comes at 800 + 3100 + 1100 = 5000 ms, leaving the dialog's timers time to
    // take in the last figure; the 8000 ms limit stays above it.
    steps.push_back({GROWTH_FROM_MS + 100 * GROWTH_STEPS + 1100, [&](HWND open) {
                         steady = ReadPace(open);
                         Click(open, IDOK);
                     }});
    const INT_PTR result = RunModal(dialog, std::move(steps), 8000);
    EXPECT_EQ(result, IDOK);

    EXPECT_EQ(early.fetched, L"已下载 12.3 MB / 600 MB");
    EXPECT_EQ(early.rate, L"") << "after half a second";
    EXPECT_EQ(early.timeLeft, L"正在估算剩余时间...");

    EXPECT_EQ(steady.fetched, L"已下载 15.4 MB / 600 MB");
    // An average over the still start and the growth: 3.1 MB in some 4.5 seconds.
    const double rate = ShownRate(steady.rate);
    EXPECT_GT(rate, 0.5 * RATE) << steady.rate;
    EXPECT_LT(rate, 1.05 * RATE) << steady.rate;
    // The time left follows from the bytes left and the rate shown.
    const double minutes = static_cast<double>(TOTAL - LAST) / rate / 60;
    EXPECT_NEAR(ShownMinutes(steady.timeLeft), minutes, 0.1 * minutes + 1) << steady.timeLeft;
}

// The width and height in pixels of `text` in the font of `control`.
SIZE TextSize(HWND control, const std::wstring& text)
{
    SIZE size{};
    const HDC dc = GetDC(control);
    // The control's font is selected into the DC so the measurement matches what the control
    // draws, and the old font is put back before the DC is released.
    const HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, oldFont);
    ReleaseDC(control, dc);
    return size;
}

TEST_F(MessageDialogs, TheWidestPaceTextsFitTheirPlaces)
{
    constexpr uint64_t KiB = 1024;
    constexpr uint64_t MiB = 1024 * KiB;
    constexpr uint64_t GiB = 1024 * MiB;
    const PaceTexts texts = LoadPaceTexts();
    // The widest figures of each unit.
    const uint64_t sizes[] = {999, KiB * 999 / 10, 999 * KiB, MiB * 999 / 10, 999 * MiB, GiB * 999 / 10, 999 * GiB};
    std::vector<std::pair<int, std::wstring>> shown;
    for (uint64_t fetched : sizes) {
        // Each size is paired with every total for the fetched text, and on its own for the rate
        // text; the time-left texts cover 55 s, 59 minutes and 999 hours 59 minutes.
        shown.push_back({IDC_RATE, DescribePace(texts, fetched, 0, fetched).rate});
        for (uint64_t total : sizes)
            shown.push_back({IDC_FETCHED, DescribePace(texts, fetched, total, std::nullopt).amount});
    }
    for (uint64_t seconds : {55, 59 * 60, 999 * 3600 + 59 * 60})
        shown.push_back({IDC_TIME_LEFT, TimeLeftText(texts, seconds)});
    shown.push_back({IDC_TIME_LEFT, texts.estimating});
    for (const auto& [controlId, text] : shown)
        ASSERT_FALSE(text.empty()) << "no string table; control " << controlId;

    CupdateDlg dialog(nullptr, g_channel);
    std::vector<std::wstring> overflowing;
    size_t measured = 0;
    const auto measureAndHide = [&](HWND open) {
        for (const auto& [controlId, text] : shown) {
            const HWND control = GetDlgItem(open, controlId);
            RECT place{};
            GetClientRect(control, &place);
            const SIZE size = TextSize(control, text);
            // A text overflows when it is wider than the control's client width or taller than its
            // client height.
            if (size.cx > place.right || size.cy > place.bottom)
                overflowing.push_back(text);
            ++measured;
        }
        Click(open, IDOK);
    };
    EXPECT_EQ(RunModal(dialog, {{100, measureAndHide}}), IDOK);
    // Comparing the count confirms that the measuring step actually ran on the open dialog.
    EXPECT_EQ(measured, shown.size());
    EXPECT_EQ(overflowing, std::vector<std::wstring>{});
}

// How `text` lays out in the static `control`, broken into lines as a static breaks it.
struct Layout {
    LONG lines;
    bool fits;
};

// DT_CALCRECT with DT_WORDBREAK keeps the given width and resizes the rectangle to the text; the
// line count is the height divided by the font height, for example 32 / 16 = 2.
Layout LayOut(HWND control, const std::wstring& text)
{
    RECT place{};
    GetClientRect(control, &place);
    RECT needed = place;
    TEXTMETRICW metrics{};
    const HDC dc = GetDC(control);
    const HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
    GetTextMetricsW(dc, &metrics);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &needed, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS);
    SelectObject(dc, oldFont);
    ReleaseDC(control, dc);
    return {needed.bottom / metrics.tmHeight, needed.right <= place.right && needed.bottom <= place.bottom};
}

TEST_F(MessageDialogs, BusyNoticeTellsTheWaitInFullAndItFits)
{
    // Whole hours drop the minutes part (120 gives 2 小时), and 125 splits into 2 hours and 5
    // minutes.
    const struct {
        int32_t minutes;
        const wchar_t* text;
    } cases[] = {
        {1, L"升级服务器繁忙，更新已停止。\n请约 1 分钟后重试升级。"},
        {45, L"升级服务器繁忙，更新已停止。\n请约 45 分钟后重试升级。"},
        {120, L"升级服务器繁忙，更新已停止。\n请约 2 小时后重试升级。"},
        {125, L"升级服务器繁忙，更新已停止。\n请约 2 小时 5 分钟后重试升级。"},
        // The widest wait.
        {23 * 60 + 59, L"升级服务器繁忙，更新已停止。\n请约 23 小时 59 分钟后重试升级。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minutes);
        ServerBusyDlg dialog(nullptr, c.minutes);
        std::wstring text;
        Layout layout{};
        const auto readAndAccept = [&](HWND open) {
            const HWND control = GetDlgItem(open, IDC_WAIT_TEXT);
            text = Text(control);
            layout = LayOut(control, text);
            Click(open, IDOK);
        };
        EXPECT_EQ(RunModal(dialog, {{100, readAndAccept}}), IDOK);
        EXPECT_EQ(text, c.text);
        // What happened on the first line, when to try again on the second, whole.
        EXPECT_EQ(layout.lines, 2);
        EXPECT_TRUE(layout.fits);
    }
}

TEST_F(MessageDialogs, CloseCommandGrayedWhereThereIsNoCloseBox)
{
    struct Case {
        const char* name;
        Factory make;
        bool grayed;
    };
    // WaitDlg and CupdateDlg get a system menu only through WithSystemMenu, because their
    // templates have none; AskDlg has one of its own and keeps its close command enabled.
    const Case cases[] = {
        {"WaitDlg", [] { return std::make_unique<WithSystemMenu<WaitDlg>>(nullptr); }, true},
        {"CupdateDlg", [] { return std::make_unique<WithSystemMenu<CupdateDlg>>(nullptr, g_channel); }, true},
        {"AskDlg", Make<AskDlg>(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<Dialog> dialog = c.make();
        UINT closeState = static_cast<UINT>(-1); // what GetMenuState says of a missing item
        const auto readMenuAndAccept = [&](HWND open) {
            if (const HMENU menu = GetSystemMenu(open, FALSE))
                closeState = GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND);
            Click(open, IDOK);
        };
        const INT_PTR result = RunModal(*dialog, {{100, readMenuAndAccept}});
        EXPECT_EQ(result, IDOK);
        // A value of -1 would mean no system menu or no close item, so the grayed check is
        // meaningless and the test stops here.
        ASSERT_NE(closeState, static_cast<UINT>(-1));
        EXPECT_EQ((closeState & MF_GRAYED) != 0, c.grayed);
    }
}

TEST_F(MessageDialogs, NoticesCloseThemselvesAfterFiveSeconds)
{
    const Factory notices[] = {Make<ErrConditionDlg>(), Make<LastDlg>(), Make<UpdaterErrDlg>()};
    for (const Factory& make : notices) {
        const std::unique_ptr<Dialog> dialog = make();
        SCOPED_TRACE(dialog->TemplateId());
        const DWORD start = GetTickCount();
        // There are no steps, and the 10000 ms limit is above the expected five seconds, so a
        // notice that closes itself returns IDCANCEL rather than LEFT_OPEN; the 4000 to 8000 ms
        // window allows for timer slack.
        const INT_PTR result = RunModal(*dialog, {}, 10000);
        const DWORD elapsed = GetTickCount() - start;
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_GE(elapsed, 4000u);
        EXPECT_LE(elapsed, 8000u);
    }
}

TEST_F(MessageDialogs, CancelledNoticeStopsItsTimer)
{
    LastDlg dialog(nullptr);
    BOOL timerWasRunning = TRUE;
    // Escape before the five seconds are up.
    const auto cancelEarly = [&](HWND open) {
        // A modal dialog ended by EndDialog still has its window at this point, so the KillTimer
        // call that follows reaches the same window.
        SendMessageW(open, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        // KillTimer returns FALSE when the dialog has already stopped this timer on cancel.
        timerWasRunning = KillTimer(open, 1000); // the close timer
    };
    const INT_PTR result = RunModal(dialog, {{100, cancelEarly}});
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_FALSE(timerWasRunning);
}

// A stand-in taskbar, first in the z-order: the dialogs follow it.
class StandInTaskbar {
public:
    explicit StandInTaskbar(const RECT& bounds)
    {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        // The class name is the one the dialogs look up to find the taskbar; the window is topmost
        // so that it comes first in the z-order.
        windowClass.lpszClassName = L"Shell_TrayWnd";
        RegisterClassW(&windowClass);
        m_window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, windowClass.lpszClassName, L"", WS_POPUP,
                                   bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
                                   nullptr, nullptr, windowClass.hInstance, nullptr);
    }
    ~StandInTaskbar() { DestroyWindow(m_window); }
    StandInTaskbar(const StandInTaskbar&) = delete;
    StandInTaskbar& operator=(const StandInTaskbar&) = delete;

    HWND Window() const { return m_window; }

private:
    HWND m_window = nullptr;
};

TEST_F(MessageDialogs, PlacedBelowATaskbarAtTheTop)
{
    // Too close to the top for the dialog to fit above it: below its right end.
    const StandInTaskbar taskbar({100, 20, 900, 50});
    ASSERT_NE(taskbar.Window(), nullptr);
    // Makes sure the lookup finds this window and not another taskbar already on the desktop.
    ASSERT_EQ(FindWindowW(L"Shell_TrayWnd", L""), taskbar.Window());
    SuccessDlg dialog(nullptr);
    RECT window{};
    const auto readAndAccept = [&](HWND open) {
        GetWindowRect(open, &window);
        Click(open, IDOK);
    };
    const INT_PTR result = RunModal(dialog, {{100, readAndAccept}});
    EXPECT_EQ(result, IDOK);
    // The taskbar spans x 100 to 900 and y 20 to 50, so the dialog's right edge lines up with its
    // right end and its top sits on the taskbar's bottom.
    EXPECT_EQ(window.right, 900);
    EXPECT_EQ(window.top, 50);
}

TEST_F(MessageDialogs, MainWindowTemplateIsHiddenAndEmpty)
{
    const TemplateHeader header = ReadTemplateHeader(IDD_MAIN);
    // The main template has no WS_VISIBLE and no controls, but it still has a positive width.
    EXPECT_EQ(header.style, static_cast<DWORD>(DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU));
    EXPECT_EQ(header.controls, 0);
    EXPECT_GT(header.width, 0);
}

} // namespace
