// Where a message dialog opens: beside the corner of the taskbar that holds the
// notification area, on the taskbar's monitor, so it reads as coming from the tray.
#pragma once
#include <optional>

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct Point {
    int x = 0;
    int y = 0;
};

// The taskbar's rectangle and the work area of the monitor it lies on.
struct TaskbarSite {
    Rect bounds;
    Rect monitorWorkArea;
};

// The top-left corner of a width x height dialog: flush with the taskbar's right
// or bottom end on the first side (above, below, right of, left of it) where more
// than nine tenths of its width and height lie in the monitor's work area; without
// a taskbar, or when no side has room, the bottom-right corner of the primary
// work area.
Point TrayCornerPosition(int width, int height, const std::optional<TaskbarSite>& taskbar,
                         const Rect& primaryWorkArea);
