/* The messages of the server settings checks: ids of the strings the settings
   dialog shows, shared by the resource script and the code. */
#pragma once

#define IDS_HOST_EMPTY                104
#define IDS_HOST_INVALID              105
#define IDS_PORT_INVALID              106
#define IDS_DIRECTORY_INVALID         107
#define IDS_CANNOT_CONNECT_HOST       108
#define IDS_CANNOT_ENTER_DIRECTORY    109
#define IDS_PASSWORD_WITHOUT_USER     134
