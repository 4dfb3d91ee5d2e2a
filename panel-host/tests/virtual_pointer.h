#pragma once

// The pointer and keyboard of the test's X display, driven through the X test extension. Kept
// apart because the X headers' macros (None, Bool) clash with C++ names.
namespace quillery::panel::testing {

struct VirtualPointer {
    static void moveTo(int x, int y);
    static void button(bool down);
    static void alt(bool down);
    // Presses at (x0, y0), moves in small steps to (x1, y1) and wiggles there; releases there,
    // or back at the start when `drop` is false. Alt is held around the release when asked.
    static void drag(int x0, int y0, int x1, int y1, bool withAlt, bool drop);
};

}  // namespace quillery::panel::testing
