#include "ui/Placement.h"

#include <gtest/gtest.h>

namespace {

// A 1024 x 768 primary screen; the second monitor, when there is one, is
// 1280 x 1024 to its right.
constexpr Rect SCREEN{0, 0, 1024, 768};
constexpr Rect BOTTOM_BAR{0, 728, 1024, 768};
constexpr Rect ABOVE_BOTTOM_BAR{0, 0, 1024, 728};

struct Case {
    const char* name;
    int width;
    int height;
    std::optional<TaskbarSite> taskbar;
    Rect primaryWorkArea;
    Point expected;
};

TEST(Placement, TrayCornerPosition)
{
    const Case cases[] = {
        {"taskbar at the bottom: above its right end", 200, 100,
         TaskbarSite{BOTTOM_BAR, ABOVE_BOTTOM_BAR}, ABOVE_BOTTOM_BAR, {824, 628}},
        {"taskbar at the top: below its right end", 200, 100,
         TaskbarSite{{0, 0, 1024, 40}, {0, 40, 1024, 768}}, {0, 40, 1024, 768}, {824, 40}},
        {"taskbar at the left: right of its bottom end", 200, 100,
         TaskbarSite{{0, 0, 60, 768}, {60, 0, 1024, 768}}, {60, 0, 1024, 768}, {60, 668}},
        {"taskbar at the right: left of its bottom end", 200, 100,
         TaskbarSite{{964, 0, 1024, 768}, {0, 0, 964, 768}}, {0, 0, 964, 768}, {764, 668}},
        {"second monitor, taskbar at its bottom", 200, 100,
         TaskbarSite{{1024, 984, 2304, 1024}, {1024, 0, 2304, 984}}, ABOVE_BOTTOM_BAR, {2104, 884}},
        {"second monitor, taskbar at its left", 200, 100,
         TaskbarSite{{1024, 0, 1084, 1024}, {1084, 0, 2304, 1024}}, ABOVE_BOTTOM_BAR, {1084, 924}},
        {"second monitor, taskbar at its right", 200, 100,
         TaskbarSite{{2244, 0, 2304, 1024}, {1024, 0, 2244, 1024}}, ABOVE_BOTTOM_BAR, {2044, 924}},
        {"monitor left of the primary one, taskbar at its bottom", 200, 100,
         TaskbarSite{{-1280, 984, 0, 1024}, {-1280, 0, 0, 984}}, ABOVE_BOTTOM_BAR, {-200, 884}},
        {"auto-hidden taskbar, two pixels on the screen", 200, 100,
         TaskbarSite{{0, 766, 1024, 800}, SCREEN}, SCREEN, {824, 666}},
        {"dialog wider than the taskbar's monitor: primary work area", 1500, 1100,
         TaskbarSite{{1024, 984, 2304, 1024}, {1024, 0, 2304, 984}}, ABOVE_BOTTOM_BAR, {-476, -372}},
        {"no taskbar: primary work area", 200, 100, std::nullopt, {0, 0, 1024, 700}, {824, 600}},
        {"both rectangles reversed", 200, 100,
         TaskbarSite{{1024, 768, 0, 728}, {1024, 728, 0, 0}}, {0, 0, 800, 600}, {824, 628}},
        {"one pair of each reversed", 200, 100,
         TaskbarSite{{1024, 728, 0, 768}, {0, 728, 1024, 0}}, {0, 0, 800, 600}, {824, 628}},
        // Nine tenths of 200 x 100 is 180 x 90; the overlap has to exceed it.
        {"exactly nine tenths across is not enough", 200, 100,
         TaskbarSite{BOTTOM_BAR, {0, 0, 1004, 728}}, {0, 0, 800, 600}, {600, 500}},
        {"one more column is", 200, 100,
         TaskbarSite{BOTTOM_BAR, {0, 0, 1005, 728}}, {0, 0, 800, 600}, {824, 628}},
        {"exactly nine tenths down is not enough", 200, 100,
         TaskbarSite{BOTTOM_BAR, {0, 0, 1024, 718}}, {0, 0, 800, 600}, {600, 500}},
        {"one more row is", 200, 100,
         TaskbarSite{BOTTOM_BAR, {0, 0, 1024, 719}}, {0, 0, 800, 600}, {824, 628}},
        // Nine tenths of 205 is 184.5, truncated to 184.
        {"184 of 205 columns is not enough", 205, 100,
         TaskbarSite{BOTTOM_BAR, {0, 0, 1003, 728}}, {0, 0, 800, 600}, {595, 500}},
        {"185 of 205 columns is", 205, 100,
         TaskbarSite{BOTTOM_BAR, {0, 0, 1004, 728}}, {0, 0, 800, 600}, {819, 628}},
    };
    for (const Case& c : cases) {
        const Point corner = TrayCornerPosition(c.width, c.height, c.taskbar, c.primaryWorkArea);
        EXPECT_EQ(corner.x, c.expected.x) << c.name;
        EXPECT_EQ(corner.y, c.expected.y) << c.name;
    }
}

} // namespace
