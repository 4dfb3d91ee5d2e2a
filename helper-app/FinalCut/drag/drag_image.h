#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillery::fcp {

// Where things go in the picture that follows the pointer during a drag out of the panel, in
// points with the origin at the top left.
struct DragImageGeometry {
    static constexpr double kPadding = 10, kMinWidth = 120, kMaxWidth = 260, kHeight = 28;
    static constexpr double kLabelTop = 6, kLabelHeight = 16, kCornerRadius = 6;

    double width = kMinWidth;
    double height = kHeight;
    // The box the label is drawn in.
    double labelX = kPadding, labelY = kLabelTop, labelWidth = kMinWidth - 2 * kPadding,
           labelHeight = kLabelHeight;

    // The label's own width plus the padding on both sides, kept within 120...260.
    static DragImageGeometry forLabelWidth(double labelWidth);
};

// The drag image: the label in white, medium weight, 12 points, on a rounded blue rectangle.
struct DragImage {
    DragImageGeometry geometry;
    int pixelWidth = 0, pixelHeight = 0, stride = 0;
    // Premultiplied ARGB, 32 bits a pixel in native byte order, rows `stride` bytes apart.
    std::vector<uint8_t> pixels;

    static constexpr double kRed = 0.18, kGreen = 0.47, kBlue = 0.95;
    static constexpr double kFontPoints = 12;

    static DragImage draw(const std::string& label);
    // The label's width as the image draws it.
    static double labelWidth(const std::string& label);
};

}  // namespace quillery::fcp
