// Dialog base: modal or modeless, with a message map that binds window messages,
// timers and control ids to handlers.
#pragma once
#include "framework/DataExchange_win.h"

#include <windows.h>

#include <functional>
#include <map>

class Dialog {
public:
    Dialog(UINT templateId, HWND parent = nullptr);
    virtual ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Runs the dialog modally; returns the result it ended with, or -1 when it
    // could not be created.
    INT_PTR DoModal();
    // Creates the dialog modeless; false when it could not be created.
    bool Create();

    HWND Window() const { return m_window; }
    // The window given at construction: the owner the dialog reports to.
    HWND Parent() const { return m_parent; }
    UINT TemplateId() const { return m_templateId; }

protected:
    using MessageHandler = std::function<LRESULT(WPARAM, LPARAM)>;
    using Handler = std::function<void()>;

    // Message map entries, made by the derived dialog's constructor.
    void OnMessage(UINT message, MessageHandler handler);
    void OnCommand(UINT controlId, Handler handler);
    void OnTimer(UINT_PTR timerId, Handler handler);

    // Binds the dialog's fields to its controls.
    virtual void DoDataExchange(const DataExchange&) {}
    // Reads the controls into the fields (`toFields` true) or the other way round.
    void UpdateData(bool toFields);

    // Return TRUE to let the system set the focus.
    virtual BOOL OnInitDialog() { return TRUE; }
    // Reads the controls into the fields, then ends with IDOK.
    virtual void OnOK();
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    // The window is gone; a modeless dialog may free itself here.
    virtual void PostNcDestroy() {}

    // Ends a modal dialog with `result`; destroys a modeless one.
    void EndDialog(INT_PTR result);

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    bool Dispatch(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

    UINT m_templateId;
    HWND m_parent;
    HWND m_window = nullptr;
    bool m_modal = false;
    std::map<UINT, MessageHandler> m_messages;
    std::map<UINT, Handler> m_commands;
    std::map<UINT_PTR, Handler> m_timers;
};
