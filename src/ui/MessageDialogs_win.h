// The updater's message dialogs: questions, errors and notices of the run. Each
// opens topmost next to the notification area without taking the focus from the
// user's work. The download's progress has a file of its own, ProgressDlg_win.h.
#pragma once
#include "framework/Dialog_win.h"
#include "ui/ResourceIds.h"
#include "ui/StatusTable.h"

#include <cstdint>
#include <string>

// Grays Close in the window's system menu, when it has one.
void DisableClose(HWND window);

std::wstring WindowText(HWND window);

// The forms of a wait, from the string table.
WaitTexts LoadWaitTexts();

// A dialog placed next to the notification area when it opens.
class TrayDialog : public Dialog {
public:
    TrayDialog(UINT templateId, HWND parent) : Dialog(templateId, parent) {}

protected:
    BOOL OnInitDialog() override;
};

// A notice without buttons: it closes itself, as the close box would (IDCANCEL),
// five seconds after it opened.
class TimerCloseDlg : public TrayDialog {
public:
    TimerCloseDlg(UINT templateId, HWND parent);

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override;

private:
    UINT_PTR m_closeTimer = 0;
};

// A dialog of kind `Base` bound to one template.
template <typename Base, UINT TemplateId>
class FixedTemplateDialog : public Base {
public:
    explicit FixedTemplateDialog(HWND parent) : Base(TemplateId, parent) {}
};

// Questions: IDOK or IDCANCEL.
using AskDlg = FixedTemplateDialog<TrayDialog, IDD_ASK>;
using UpdaterDlg = FixedTemplateDialog<TrayDialog, IDD_UPDATER>;
using OfficeRunningDlg = FixedTemplateDialog<TrayDialog, IDD_OFFICE_RUNNING>;
// Errors with one button: IDCANCEL for the download error, IDOK for the others.
using DownloadErrDlg = FixedTemplateDialog<TrayDialog, IDD_DOWNLOAD_ERR>;
using RemoveOldErrDlg = FixedTemplateDialog<TrayDialog, IDD_REMOVE_OLD_ERR>;
using OfficeRunningErrDlg = FixedTemplateDialog<TrayDialog, IDD_OFFICE_RUNNING_ERR>;
using DisableOfficeErrDlg = FixedTemplateDialog<TrayDialog, IDD_DISABLE_OFFICE_ERR>;
using EnableOfficeErrDlg = FixedTemplateDialog<TrayDialog, IDD_ENABLE_OFFICE_ERR>;
using ReleaseRefusedDlg = FixedTemplateDialog<TrayDialog, IDD_RELEASE_REFUSED>;
using CertificateRefusedDlg = FixedTemplateDialog<TrayDialog, IDD_CERTIFICATE_REFUSED>;
using SuccessDlg = FixedTemplateDialog<TrayDialog, IDD_SUCCESS>;
// Notices that close themselves.
using ErrConditionDlg = FixedTemplateDialog<TimerCloseDlg, IDD_ERR_CONDITION>;
using LastDlg = FixedTemplateDialog<TimerCloseDlg, IDD_LAST>;
using UpdaterErrDlg = FixedTemplateDialog<TimerCloseDlg, IDD_UPDATER_ERR>;

// A new suite version: IDOK to upgrade, IDCANCEL to leave. "更新列表" posts
// WM_SHOW_UPDATE_LIST to the parent and leaves the dialog open.
class HasNewOfficeDlg : public TrayDialog {
public:
    explicit HasNewOfficeDlg(HWND parent);
};

// The download is complete: IDOK to update now, IDC_LATER to update later,
// IDCANCEL to give the update up. It has no Close command.
class WaitDlg : public TrayDialog {
public:
    explicit WaitDlg(HWND parent);

protected:
    BOOL OnInitDialog() override;
};

// Too little disk space: its text names the drive ("C:") and the megabytes needed.
// IDOK to check again, IDCANCEL to give up.
class PartitionDlg : public TrayDialog {
public:
    PartitionDlg(HWND parent, std::wstring driveText, std::wstring megabyteText);

protected:
    BOOL OnInitDialog() override;

private:
    std::wstring m_driveText;
    std::wstring m_megabyteText;
};

// The update server is busy: its text tells how long to wait before trying
// again, `waitMinutes` as WaitText says it. One button, IDOK.
class ServerBusyDlg : public TrayDialog {
public:
    ServerBusyDlg(HWND parent, int32_t waitMinutes);

protected:
    BOOL OnInitDialog() override;

private:
    int32_t m_waitMinutes;
};
