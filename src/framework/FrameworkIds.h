/* Resource ids that the framework itself relies on. */
#pragma once

/* The application title: the caption of every message box. */
#define IDS_APP_TITLE 57344
