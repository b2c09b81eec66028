#include "ui/Placement.h"

#include <algorithm>
#include <utility>

namespace {

// The same rectangle with left <= right and top <= bottom.
Rect Normalised(Rect rect)
{
    if (rect.left > rect.right)
        std::swap(rect.left, rect.right);
    if (rect.top > rect.bottom)
        std::swap(rect.top, rect.bottom);
    return rect;
}

// Whether a width x height rectangle at `corner` overlaps `area` by more than
// minWidth across and minHeight down.
bool Overlaps(Point corner, int width, int height, const Rect& area, int minWidth, int minHeight)
{
    const int across = std::min(corner.x + width, area.right) - std::max(corner.x, area.left);
    const int down = std::min(corner.y + height, area.bottom) - std::max(corner.y, area.top);
    return across > minWidth && down > minHeight;
}

} // namespace

Point TrayCornerPosition(int width, int height, const std::optional<TaskbarSite>& taskbar,
                         const Rect& primaryWorkArea)
{
    if (taskbar) {
        const Rect bar = Normalised(taskbar->bounds);
        const Rect work = Normalised(taskbar->monitorWorkArea);
        const int minWidth = 9 * width / 10;
        const int minHeight = 9 * height / 10;
        // The notification area sits at the right end of a horizontal taskbar and
        // at the bottom end of a vertical one: bottom, top, left and right taskbars.
        const Point candidates[] = {
            {bar.right - width, bar.top - height},
            {bar.right - width, bar.bottom},
            {bar.right, bar.bottom - height},
            {bar.left - width, bar.bottom - height},
        };
        for (const Point& candidate : candidates) {
            if (Overlaps(candidate, width, height, work, minWidth, minHeight))
                return candidate;
        }
    }
    return {primaryWorkArea.right - width, primaryWorkArea.bottom - height};
}
