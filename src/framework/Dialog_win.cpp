/*
 * Runs modal or modeless dialogs from a resource template, routing messages through maps of
 * handlers filled by OnMessage, OnCommand and OnTimer. DialogProc ties the window to its Dialog
 * through DWLP_USER at WM_INITDIALOG and unties it at WM_NCDESTROY, where closing the
 * application's main window also posts the quit message that ends Application::Run. A handler
 * registered later replaces an earlier one for the same id, the OK and Cancel defaults included.
 */
#include "framework/Dialog_win.h"

#include "framework/Application_win.h"

Dialog::Dialog(UINT templateId, HWND parent) : m_templateId(templateId), m_parent(parent)
{
    OnCommand(IDOK, [this] { OnOK(); });
    OnCommand(IDCANCEL, [this] { OnCancel(); });
}

Dialog::~Dialog()
{
    // Only a modeless window is destroyed here; a modal one is gone once DoModal has returned.
    if (m_window && !m_modal)
        DestroyWindow(m_window);
}

INT_PTR Dialog::DoModal()
{
    // Set before the window exists, because EndDialog chooses its way of closing from it.
    m_modal = true;
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(m_templateId), m_parent,
                           &Dialog::DialogProc, reinterpret_cast<LPARAM>(this));
}

bool Dialog::Create()
{
    m_modal = false;
    return CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(m_templateId), m_parent,
                              &Dialog::DialogProc, reinterpret_cast<LPARAM>(this)) != nullptr;
}

void Dialog::OnMessage(UINT message, MessageHandler handler)
{
    m_messages[message] = std::move(handler);
}

void Dialog::OnCommand(UINT controlId, Handler handler)
{
    m_commands[controlId] = std::move(handler);
}

void Dialog::OnTimer(UINT_PTR timerId, Handler handler)
{
    m_timers[timerId] = std::move(handler);
}

void Dialog::UpdateData(bool toFields)
{
    // Needs m_window, which is set only from WM_INITDIALOG until WM_NCDESTROY.
    DoDataExchange(DataExchange(m_window, toFields));
}

void Dialog::OnOK()
{
    // The controls are read into the fields before closing, so the caller finds what was entered.
    UpdateData(true);
    EndDialog(IDOK);
}

void Dialog::EndDialog(INT_PTR result)
{
    // A modal dialog ends through the system's EndDialog so DoModal returns `result`; a modeless
    // one is destroyed, and `result` is dropped.
    if (m_modal)
        ::EndDialog(m_window, result);
    else
        DestroyWindow(m_window);
}

INT_PTR CALLBACK Dialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        // lParam is the Dialog that DoModal or Create passed; it is stored before OnInitDialog so
        // every later message finds it.
        auto* dialog = reinterpret_cast<Dialog*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        dialog->m_window = window;
        return dialog->OnInitDialog();
    }
    auto* dialog = reinterpret_cast<Dialog*>(GetWindowLongPtrW(window, DWLP_USER));
    // Messages that arrive before WM_INITDIALOG, such as WM_SETFONT, find no Dialog and get
    // default handling.
    if (!dialog)
        return FALSE;
    if (message == WM_NCDESTROY) {
        // Cleared before PostNcDestroy so no later message reaches the Dialog.
        SetWindowLongPtrW(window, DWLP_USER, 0);
        dialog->m_window = nullptr;
        Application* application = Application::Instance();
        if (application && application->MainWindow() == window) {
            application->SetMainWindow(nullptr);
            PostQuitMessage(0);
        }
        dialog->PostNcDestroy();
        return FALSE;
    }
    LRESULT result = 0;
    if (!dialog->Dispatch(message, wParam, lParam, result))
        return FALSE;
    // A handled message's result travels through DWLP_MSGRESULT, and TRUE tells the system it was
    // handled.
    SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
    return TRUE;
}

bool Dialog::Dispatch(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    // Only button clicks reach command handlers; clicks with no handler, and other notifications,
    // fall through to the message map.
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        const auto command = m_commands.find(LOWORD(wParam));
        if (command != m_commands.end()) {
            command->second();
            return true;
        }
    }
    // A timer with no handler also falls through to the message map.
    if (message == WM_TIMER) {
        const auto timer = m_timers.find(static_cast<UINT_PTR>(wParam));
        if (timer != m_timers.end()) {
            timer->second();
            return true;
        }
    }
    const auto handler = m_messages.find(message);
    if (handler == m_messages.end())
        return false;
    result = handler->second(wParam, lParam);
    return true;
}
