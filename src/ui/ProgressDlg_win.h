// The download's progress window, opened from the download icon: the share
// done, the bytes fetched of how many, the rate and the time left, read from
// the run's channel twice a second. IDOK hides the dialog, IDCANCEL cancels the
// update. It has no Close command.
#pragma once
#include "framework/Dialog_win.h"
#include "ui/DownloadPace.h"

class RunChannel;

// The texts of the pace, from the string table.
PaceTexts LoadPaceTexts();

class CupdateDlg : public Dialog {
public:
    CupdateDlg(HWND parent, const RunChannel& channel);

protected:
    BOOL OnInitDialog() override;

private:
    void ShowProgress();
    void ShowPace(const PaceReport& pace) const;

    const RunChannel& m_channel;
    const PaceTexts m_texts;
    DownloadRate m_rate;
};
