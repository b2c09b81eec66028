// Moves values between a dialog's controls and its fields, one way per exchange.
#pragma once
#include <windows.h>

#include <initializer_list>
#include <string>

class DataExchange {
public:
    // `toFields` true reads the controls into the fields; false writes the fields
    // into the controls.
    DataExchange(HWND dialog, bool toFields) : m_dialog(dialog), m_toFields(toFields) {}

    // The text of an edit or label.
    void Text(int controlId, std::wstring& value) const;
    // A check box: 1 checked, 0 clear.
    void Check(int controlId, int& value) const;
    // A group of radio buttons: the index of the checked one in `group`, -1 for none.
    void Radio(std::initializer_list<int> group, int& index) const;

private:
    HWND m_dialog;
    bool m_toFields;
};
