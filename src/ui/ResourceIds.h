/* Resource ids of morvex.exe, shared by the resource script and the code.
   String ids double as the run's status codes. */
#pragma once
#include "framework/FrameworkIds.h"

/* Icons */
#define IDI_TRAY_APP                  128
#define IDI_TRAY_DOWNLOAD             140
#define IDI_TRAY_READY                141

/* Strings: start-up messages, menu texts, settings messages and statuses */
#define IDS_OLE_INIT_FAILED           100
#define IDS_UPDATE_INITIALISING       101
#define IDS_TRAY_EXIT                 102
#define IDS_SOCKETS_INIT_FAILED       103
#define IDS_HOST_EMPTY                104
#define IDS_HOST_INVALID              105
#define IDS_PORT_INVALID              106
#define IDS_DIRECTORY_INVALID         107
#define IDS_CANNOT_CONNECT_HOST       108
#define IDS_CANNOT_ENTER_DIRECTORY    109
#define IDS_CHECKING_NETWORK          110
#define IDS_NETWORK_INVALID           111
#define IDS_CANNOT_CONNECT_SERVER     112
#define IDS_NETWORK_VALID             113
#define IDS_UNKNOWN_NETWORK_ERROR     114
#define IDS_CHECKING_UPDATER_VERSION  115
#define IDS_NEW_UPDATER_AVAILABLE     116
#define IDS_CHECKING_DISK_SPACE       117
#define IDS_DISK_SPACE_ENOUGH         118
#define IDS_DISK_SPACE_LOW            119
#define IDS_DOWNLOADING_UPDATER       120
#define IDS_DOWNLOAD_FAILED           121
#define IDS_CHECKING_SUITE_VERSION    122
#define IDS_NEW_SUITE_AVAILABLE       123
#define IDS_CANNOT_CREATE_DIRECTORIES 124
#define IDS_DOWNLOAD_PROGRESS         125
#define IDS_DOWNLOAD_SUCCEEDED        126
#define IDS_SUITE_RUNNING             127
#define IDS_UPDATE_CANCELLED          128
#define IDS_REPLACING_FILES           129
#define IDS_UNKNOWN_CONDITION         130
#define IDS_TRAY_ICON_ENABLED         131
#define IDS_DOWNLOADING_SUITE         132
#define IDS_REMOVING_OLD_FILES        133
#define IDS_PASSWORD_WITHOUT_USER     134
#define IDS_REMOVE_OLD_FILES_FAILED   135
#define IDS_ROLLING_BACK              136
#define IDS_UPDATE_ENDED              137
#define IDS_ALREADY_LATEST            138
#define IDS_NO_SERVER_VERSION         139
#define IDS_UPDATER_UPDATE_FAILED     140
#define IDS_UPDATER_RESTARTING        141
#define IDS_UPDATER_QUESTION          142
#define IDS_UPDATE_LATER              143
#define IDS_WIN7_RIGHTS               144
#define IDS_SUITE_CHECK_FAILED        145
#define IDS_DISABLE_SUITE_FAILED      146
#define IDS_ENABLE_SUITE_FAILED       147
#define IDS_WAITING_FOR_UPDATE        148
#define IDS_INSTALLING                149
#define IDS_EXIT_ENABLED              150
#define IDS_UPDATE_LIST_FILE          151
#define IDS_UPDATE_SUCCEEDED          152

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
#define IDD_REMOVE_OLD_ERR            150
#define IDD_SUCCESS                   151
#define IDD_ASK                       152
#define IDD_ERR_CONDITION             154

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
