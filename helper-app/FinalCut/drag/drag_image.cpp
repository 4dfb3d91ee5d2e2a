/*
 * Draws a drag's label into an off-screen Cairo surface and returns the raw pixels. The label is
 * first measured with the same font setup that later draws it, and that width fixes the geometry.
 * The geometry in turn sizes the surface, the rounded background and the box that clips and
 * shortens the text. Cairo and Pango objects are held by owning pointers and released on return,
 * so the pixels are copied out first.
 */
#include "helper-app/FinalCut/drag/drag_image.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace quillery::fcp {
namespace {

// The release function is part of the type, so each unique_ptr needs no stored deleter.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* object) const { Free(object); }
};
using Surface = std::unique_ptr<cairo_surface_t, Deleter<cairo_surface_t, cairo_surface_destroy>>;
using Context = std::unique_ptr<cairo_t, Deleter<cairo_t, cairo_destroy>>;
using FontDescription = std::unique_ptr<PangoFontDescription,
                                        Deleter<PangoFontDescription, pango_font_description_free>>;

// g_object_unref takes an untyped pointer, which does not fit Deleter's void (*)(T*) parameter.
void unrefLayout(PangoLayout* layout) {
    g_object_unref(layout);
}
using Layout = std::unique_ptr<PangoLayout, Deleter<PangoLayout, unrefLayout>>;

// A point is one pixel here, as on a screen at its natural scale.
Layout labelLayout(cairo_t* cairo, const std::string& label) {
    Layout layout(pango_cairo_create_layout(cairo));
    FontDescription font(pango_font_description_from_string("Sans"));
    pango_font_description_set_weight(font.get(), PANGO_WEIGHT_MEDIUM);
    // An absolute size is in device units and ignores the screen resolution. Pango counts 1024
    // units to a pixel, so 12 becomes 12288.
    pango_font_description_set_absolute_size(font.get(), DragImage::kFontPoints * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), font.get());
    // Line breaks in the label do not start a new line, which keeps the text within its one-line
    // box.
    pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
    pango_layout_set_text(layout.get(), label.c_str(), static_cast<int>(label.size()));
    return layout;
}

// Draws just the four corners, clockwise from the top right; cairo_arc joins each arc to the one
// before with a straight line, and closing the path adds the last side.
void roundedRectangle(cairo_t* cairo, double width, double height, double radius) {
    cairo_new_sub_path(cairo);
    cairo_arc(cairo, width - radius, radius, radius, -M_PI / 2, 0);
    cairo_arc(cairo, width - radius, height - radius, radius, 0, M_PI / 2);
    cairo_arc(cairo, radius, height - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cairo, radius, radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cairo);
}

}  // namespace

DragImageGeometry DragImageGeometry::forLabelWidth(double labelWidth) {
    DragImageGeometry geometry;
    // A 50-wide label needs 70 and gets the minimum 120, with a 100-wide box. One of 150 gives 170
    // and keeps its 150. One of 400 is held at 260, and its 240-wide box makes draw shorten the
    // text.
    geometry.width = std::clamp(labelWidth + 2 * kPadding, kMinWidth, kMaxWidth);
    geometry.labelWidth = geometry.width - 2 * kPadding;
    return geometry;
}

double DragImage::labelWidth(const std::string& label) {
    // Measuring needs a Cairo context but draws nothing, so one pixel is enough.
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
    Context cairo(cairo_create(surface.get()));
    const Layout layout = labelLayout(cairo.get(), label);
    PangoRectangle logical;
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    return static_cast<double>(logical.width) / PANGO_SCALE;
}

DragImage DragImage::draw(const std::string& label) {
    DragImage image;
    image.geometry = DragImageGeometry::forLabelWidth(labelWidth(label));
    const auto& geometry = image.geometry;
    // Rounded up so that a fractional width keeps its right edge: 170.3 needs 171 pixels.
    image.pixelWidth = static_cast<int>(std::ceil(geometry.width));
    image.pixelHeight = static_cast<int>(std::ceil(geometry.height));
    Surface surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.pixelWidth, image.pixelHeight));
    Context cairo(cairo_create(surface.get()));

    roundedRectangle(cairo.get(), geometry.width, geometry.height,
                     DragImageGeometry::kCornerRadius);
    cairo_set_source_rgba(cairo.get(), kRed, kGreen, kBlue, 1);
    cairo_fill(cairo.get());

    cairo_rectangle(cairo.get(), geometry.labelX, geometry.labelY, geometry.labelWidth,
                    geometry.labelHeight);
    // Set after the background is filled, so it limits the text alone.
    cairo_clip(cairo.get());
    const Layout layout = labelLayout(cairo.get(), label);
    // Ellipsizing takes effect only once the layout has a width, given here in Pango units.
    pango_layout_set_width(layout.get(), static_cast<int>(geometry.labelWidth * PANGO_SCALE));
    pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
    cairo_move_to(cairo.get(), geometry.labelX, geometry.labelY);
    cairo_set_source_rgba(cairo.get(), 1, 1, 1, 1);
    pango_cairo_show_layout(cairo.get(), layout.get());

    // Cairo requires a flush before the pixel memory is read directly.
    cairo_surface_flush(surface.get());
    image.stride = cairo_image_surface_get_stride(surface.get());
    const uint8_t* data = cairo_image_surface_get_data(surface.get());
    // The surface frees its memory on return, so the bytes are copied, padding included: rows are
    // stride bytes apart, not necessarily pixelWidth * 4.
    image.pixels.assign(data, data + static_cast<size_t>(image.stride) * image.pixelHeight);
    return image;
}

}  // namespace quillery::fcp
