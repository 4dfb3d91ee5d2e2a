#include "helper-app/FinalCut/drag/drag_image.h"

#include <gtest/gtest.h>

#include <cstring>

// Pango loads its fonts on a thread of its own into fontconfig's caches, which are not
// instrumented and live until the process ends: the sanitizer builds take that library's word
// for its own safety and memory.
extern "C" const char* __tsan_default_suppressions() {  // NOLINT(bugprone-reserved-identifier)
    return "race:libfontconfig.so.1\n";
}
extern "C" const char* __lsan_default_suppressions() {  // NOLINT(bugprone-reserved-identifier)
    return "leak:libfontconfig.so.1\n";
}

namespace {

using quillery::fcp::DragImage;
using quillery::fcp::DragImageGeometry;

TEST(DragImageTest, GeometryFollowsTheLabelWithinItsBounds) {
    struct Case {
        double labelWidth;
        double width;
    };
    const Case cases[] = {{0, 120}, {30, 120}, {100, 120}, {150, 170}, {240, 260}, {600, 260}};
    for (const auto& c : cases) {
        const auto geometry = DragImageGeometry::forLabelWidth(c.labelWidth);
        EXPECT_EQ(geometry.width, c.width) << c.labelWidth;
        EXPECT_EQ(geometry.height, 28);
        EXPECT_EQ(geometry.labelX, 10);
        EXPECT_EQ(geometry.labelY, 6);
        EXPECT_EQ(geometry.labelWidth, c.width - 20);
        EXPECT_EQ(geometry.labelHeight, 16);
    }
}

TEST(DragImageTest, ShortAndLongLabelsAsDrawn) {
    const auto shortImage = DragImage::draw("Hi");
    EXPECT_EQ(shortImage.geometry.width, 120);
    EXPECT_EQ(shortImage.pixelWidth, 120);
    EXPECT_EQ(shortImage.pixelHeight, 28);

    const std::string longLabel = "A label far wider than the widest drag image allows, surely";
    ASSERT_GT(DragImage::labelWidth(longLabel), 240);
    const auto longImage = DragImage::draw(longLabel);
    EXPECT_EQ(longImage.geometry.width, 260);
    EXPECT_EQ(longImage.geometry.labelWidth, 240);
    EXPECT_EQ(longImage.geometry.labelHeight, 16);
}

// Premultiplied ARGB in native byte order: one 32-bit word per pixel.
uint32_t pixelAt(const DragImage& image, int x, int y) {
    uint32_t pixel;
    const size_t offset = static_cast<size_t>(y) * image.stride + static_cast<size_t>(x) * 4;
    std::memcpy(&pixel, image.pixels.data() + offset, sizeof pixel);
    return pixel;
}

TEST(DragImageTest, BlueRoundedBackgroundWithAWhiteLabel) {
    const auto image = DragImage::draw("Quillery");
    EXPECT_EQ(pixelAt(image, 0, 0) >> 24, 0u);                         // outside the rounded corner
    for (const auto& [x, y] : {std::pair{60, 2}, std::pair{3, 14}}) {  // top edge, left padding
        const uint32_t pixel = pixelAt(image, x, y);
        EXPECT_EQ(pixel >> 24, 255u);
        EXPECT_NEAR((pixel >> 16) & 0xFF, 0.18 * 255, 1);
        EXPECT_NEAR((pixel >> 8) & 0xFF, 0.47 * 255, 1);
        EXPECT_NEAR(pixel & 0xFF, 0.95 * 255, 1);
    }
    bool white = false;
    for (int y = 6; y < 22; ++y) {
        for (int x = 10; x < 110; ++x) {
            white = white || pixelAt(image, x, y) == 0xFFFFFFFFu;
        }
    }
    EXPECT_TRUE(white);
}

}  // namespace
