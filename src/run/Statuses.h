/* The statuses of a run. Each is the id of the string that the user interface
   shows for it, so the resource script and the code share this one definition. */
#pragma once

#define IDS_UPDATE_INITIALISING       101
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
#define IDS_RELEASE_REFUSED           155
/* Its progress is the minutes until the server may be asked again, at least 1. */
#define IDS_SERVER_BUSY               156
#define IDS_CERTIFICATE_REFUSED       157

/* Every status lies in this range. */
#define FIRST_STATUS                  IDS_UPDATE_INITIALISING
#define LAST_STATUS                   IDS_CERTIFICATE_REFUSED
