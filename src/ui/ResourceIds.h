/* Resource ids of morvex.exe, shared by the resource script and the code.
   The run's statuses and the settings checks' messages, string ids too, are
   defined where they are made: run/Statuses.h, config/SettingsMessages.h. */
#pragma once
#include "framework/FrameworkIds.h"
#include "config/SettingsMessages.h"
#include "run/Statuses.h"

/* Icons */
#define IDI_TRAY_APP                  128
#define IDI_TRAY_DOWNLOAD             140
#define IDI_TRAY_READY                141

/* Strings: start-up messages, menu texts, the repair of a cut install, the shutdown reason */
#define IDS_OLE_INIT_FAILED           100
#define IDS_TRAY_EXIT                 102
#define IDS_SOCKETS_INIT_FAILED       103
#define IDS_RECOVERED_ROLLED_BACK     160
#define IDS_RECOVERED_FINISHED        161
#define IDS_RECOVERY_FAILED           162
#define IDS_SHUTDOWN_BLOCKED          163

/* Strings: the download's pace in the progress window */
#define IDS_PACE_FETCHED              164
#define IDS_PACE_FETCHED_OF_TOTAL     165
#define IDS_PACE_RATE                 166
#define IDS_PACE_ESTIMATING           167
#define IDS_PACE_SECONDS_LEFT         168
#define IDS_PACE_MINUTES_LEFT         169
#define IDS_PACE_HOURS_LEFT           170
#define IDS_PACE_HOURS_MINUTES_LEFT   171

/* Strings: the wait a busy server asks, in its notice */
#define IDS_WAIT_MINUTES              172
#define IDS_WAIT_HOURS                173
#define IDS_WAIT_HOURS_MINUTES        174

/* Dialog templates */
#define IDD_CUPDATE                   102
#define IDD_MAIN                      130
#define IDD_PROFILE                   132
#define IDD_PARTITION                 135
#define IDD_UPDATER                   136
#define IDD_UPDATER_ERR               137
#define IDD_LAST                      138
#define IDD_HAS_NEW_OFFICE            139
#define IDD_DOWNLOAD_ERR              142
#define IDD_WAIT                      143
#define IDD_OFFICE_RUNNING_ERR        144
#define IDD_OFFICE_RUNNING            145
#define IDD_DISABLE_OFFICE_ERR        146
#define IDD_ENABLE_OFFICE_ERR         147
#define IDD_REMOVE_OLD_ERR            150
#define IDD_SUCCESS                   151
#define IDD_ASK                       152
#define IDD_ERR_CONDITION             154
#define IDD_RELEASE_REFUSED           155
#define IDD_SERVER_BUSY               156
#define IDD_CERTIFICATE_REFUSED       157

/* Dialog controls; static texts the code never addresses are IDC_STATIC */
#define IDC_STATIC                    (-1)
#define IDC_PROGRESS                  1000
#define IDC_SERVER_ONLINE             1001
#define IDC_SERVER_SPECIFIED          1002
#define IDC_HOST                      1006
#define IDC_USER                      1007
#define IDC_PASSWORD                  1008
#define IDC_DIRECTORY                 1009
#define IDC_REMEMBER_PASSWORD         1010
#define IDC_PORT                      1011
#define IDC_HOST_LABEL                1012
#define IDC_USER_LABEL                1013
#define IDC_PASSWORD_LABEL            1014
#define IDC_DIRECTORY_LABEL           1015
#define IDC_PORT_LABEL                1016
#define IDC_UPDATE_LIST               1017
#define IDC_LATER                     1018
#define IDC_SPACE_TEXT                1019
#define IDC_PERCENT                   1020
#define IDC_TIME_LEFT                 1021
#define IDC_FETCHED                   1022
#define IDC_RATE                      1023
#define IDC_WAIT_TEXT                 1024
