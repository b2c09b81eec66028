/* The updater's release number: read by CMake, the resource scripts and the code. */
#pragma once
#define MORVEX_VERSION_MAJOR 1
#define MORVEX_VERSION_MINOR 0
#define MORVEX_VERSION_PATCH 0
#define MORVEX_VERSION_BUILD 0
#define MORVEX_VERSION_TEXT "1.0.0.0"
