// Tests of the device-to-logical mapping and its inverse, with a scale and a letterbox.
#include <gtest/gtest.h>

#include "platform/KitTypes.h"
#include "platform/Window.h"

namespace {

TEST(WindowMappingTest, DeviceToLogicalRemovesScaleAndLetterboxAndClamps) {
    DisplayMapping m;
    m.scale = 3;
    m.offsetX = 40;
    m.offsetY = 10;
    struct Case {
        int32_t deviceX, deviceY, x, y;
    };
    const Case cases[] = {
        {40, 10, 0, 0},  // the picture's top-left corner
        {0, 0, 0, 0},    // the letterbox left of and above it
        {42, 12, 0, 0},  // still inside the first 3 x 3 block
        {43, 13, 1, 1},  // the next block
        {39, 9, 0, 0},   // one pixel outside: the edge, not a wrap-around
        {40 + 719, 10 + 959, 239, 319},
        {5000, 5000, 239, 319},
    };
    for (const Case& c : cases) {
        int32_t x = c.deviceX, y = c.deviceY;
        MapDeviceToLogical(m, &x, &y);
        EXPECT_EQ(x, c.x) << c.deviceX << "," << c.deviceY;
        EXPECT_EQ(y, c.y) << c.deviceX << "," << c.deviceY;
    }
    // The inverse lands inside the block of each logical pixel, so the round trip is exact.
    for (int32_t lx : {0, 1, 119, 239})
        for (int32_t ly : {0, 1, 160, 319}) {
            int32_t x = lx, y = ly;
            MapLogicalToDevice(m, &x, &y);
            MapDeviceToLogical(m, &x, &y);
            EXPECT_EQ(x, lx);
            EXPECT_EQ(y, ly);
        }
}

}  // namespace
