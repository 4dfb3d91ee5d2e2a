/*
 * Sends fake pointer, button and Alt key events to GDK's default X display and lets the GTK loop
 * run after each one, so widgets react to one step before the next arrives. The drag builds on the
 * single steps: press, a series of small moves, then release.
 */
#include "panel-host/tests/virtual_pointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include "panel-host/tests/web_view_harness.h"

namespace quillery::panel::testing {
namespace {

Display* display() {
    return GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
}

// Xlib buffers requests, so the flush sends the event at once; the 0.03 seconds of main loop then
// let GTK handle it.
void settle() {
    XFlush(display());
    runFor(0.03);
}

}  // namespace

void VirtualPointer::moveTo(int x, int y) {
    XTestFakeMotionEvent(display(), -1, x, y, 0);
    settle();
}

void VirtualPointer::button(bool down) {
    XTestFakeButtonEvent(display(), 1, down ? True : False, 0);
    settle();
}

void VirtualPointer::alt(bool down) {
    XTestFakeKeyEvent(display(), XKeysymToKeycode(display(), XK_Alt_L), down ? True : False, 0);
    settle();
}

void VirtualPointer::drag(int x0, int y0, int x1, int y1, bool withAlt, bool drop) {
    moveTo(x0, y0);
    button(true);
    const int steps = 30;
    // Multiplying before dividing keeps the integer steps even: from 700 to 200, step 1 gives 700
    // - 500 / 30 = 684 and step 30 exactly 200.
    for (int i = 1; i <= steps; ++i) {
        moveTo(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
    }
    for (int i = 1; i <= 3; ++i) {
        moveTo(x1 + i, y1);
    }
    if (!drop) {
        moveTo(x0, y0);
    }
    // Alt goes down only after the last motion and comes up after the release, so it is held at
    // the moment of the drop.
    if (withAlt) {
        alt(true);
    }
    button(false);
    if (withAlt) {
        alt(false);
    }
}

}  // namespace quillery::panel::testing
