/*
 * Each exchange either reads controls into fields or writes fields into controls, in the direction
 * fixed at construction.
 */
#include "framework/DataExchange_win.h"

void DataExchange::Text(int controlId, std::wstring& value) const
{
    const HWND control = GetDlgItem(m_dialog, controlId);
    if (!m_toFields) {
        SetWindowTextW(control, value.c_str());
        return;
    }
    // Sized for the text plus its terminator, then cut to the count GetWindowTextW copied, so the
    // string keeps no trailing null.
    value.assign(static_cast<size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    value.resize(static_cast<size_t>(GetWindowTextW(control, value.data(), static_cast<int>(value.size()))));
}

void DataExchange::Check(int controlId, int& value) const
{
    if (m_toFields)
        value = IsDlgButtonChecked(m_dialog, controlId) == BST_CHECKED ? 1 : 0;
    else
        CheckDlgButton(m_dialog, controlId, value != 0 ? BST_CHECKED : BST_UNCHECKED);
}

void DataExchange::Radio(std::initializer_list<int> group, int& index) const
{
    // When reading, -1 stays if no button in the group is checked, and if several are, the last
    // checked one wins; when writing, an index outside the group clears every button.
    int position = 0;
    if (m_toFields)
        index = -1;
    for (int controlId : group) {
        if (!m_toFields)
            CheckDlgButton(m_dialog, controlId, position == index ? BST_CHECKED : BST_UNCHECKED);
        else if (IsDlgButtonChecked(m_dialog, controlId) == BST_CHECKED)
            index = position;
        ++position;
    }
}
