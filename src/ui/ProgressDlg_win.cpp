#include "ui/ProgressDlg_win.h"

#include "framework/ResourceString_win.h"
#include "run/RunChannel.h"
#include "ui/MessageDialogs_win.h"
#include "ui/Placement_win.h"
#include "ui/ResourceIds.h"

#include <commctrl.h>

namespace {

constexpr UINT_PTR PROGRESS_TIMER = 1;
constexpr UINT PROGRESS_INTERVAL_MS = 500;

// Sets a static's text only when it changes, so that it does not flicker twice a second.
void ShowText(HWND dialog, int controlId, const std::wstring& text)
{
    if (WindowText(GetDlgItem(dialog, controlId)) != text)
        SetDlgItemTextW(dialog, controlId, text.c_str());
}

} // namespace

PaceTexts LoadPaceTexts()
{
    return {
        LoadResourceString(IDS_PACE_FETCHED),      LoadResourceString(IDS_PACE_FETCHED_OF_TOTAL),
        LoadResourceString(IDS_PACE_RATE),         LoadResourceString(IDS_PACE_ESTIMATING),
        LoadResourceString(IDS_PACE_SECONDS_LEFT), LoadResourceString(IDS_PACE_MINUTES_LEFT),
        LoadResourceString(IDS_PACE_HOURS_LEFT),   LoadResourceString(IDS_PACE_HOURS_MINUTES_LEFT),
    };
}

CupdateDlg::CupdateDlg(HWND parent, const RunChannel& channel)
    : Dialog(IDD_CUPDATE, parent), m_channel(channel), m_texts(LoadPaceTexts())
{
    OnTimer(PROGRESS_TIMER, [this] { ShowProgress(); });
}

BOOL CupdateDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    DisableClose(Window());
    const RunView view = m_channel.Read();
    SendDlgItemMessageW(Window(), IDC_PROGRESS, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    SendDlgItemMessageW(Window(), IDC_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(view.progress), 0);
    m_rate.Note(GetTickCount(), view.fetchedBytes);
    SetTimer(Window(), PROGRESS_TIMER, PROGRESS_INTERVAL_MS, nullptr);
    PlaceNearTray(Window());
    return TRUE;
}

void CupdateDlg::ShowProgress()
{
    const RunView view = m_channel.Read();
    SendDlgItemMessageW(Window(), IDC_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(view.progress), 0);
    ShowText(Window(), IDC_PERCENT, std::to_wstring(view.progress) + L"%");
    m_rate.Note(GetTickCount(), view.fetchedBytes);
    ShowPace(DescribePace(m_texts, view.fetchedBytes, view.totalBytes, m_rate.BytesPerSecond()));
}

void CupdateDlg::ShowPace(const PaceReport& pace) const
{
    ShowText(Window(), IDC_FETCHED, pace.amount);
    ShowText(Window(), IDC_RATE, pace.rate);
    ShowText(Window(), IDC_TIME_LEFT, pace.timeLeft);
}
