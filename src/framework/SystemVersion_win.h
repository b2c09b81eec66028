// The version of Windows the program runs on.
#pragma once

// True from Windows Vista (6.0) on: elevation, and the pipe and process queries that came with it.
bool IsVistaOrLater();
