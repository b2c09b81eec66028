#pragma once
#define IDD_TEST_DIALOG 200
#define IDC_ACT_BUTTON 201
