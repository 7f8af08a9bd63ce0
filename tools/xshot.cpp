// xshot: reads the root window of an X display back with Xlib and writes it as a PNG.
// Usage: xshot out.png   (uses $DISPLAY)
// Our header first: the X11 headers define macros (KeyPress, ...) that clash with it.
#include "host/display/display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: xshot out.png\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "xshot: cannot open display\n");
    return 1;
  }
  Window root = DefaultRootWindow(d);
  XWindowAttributes a;
  XGetWindowAttributes(d, root, &a);
  XImage* img = XGetImage(d, root, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
  if (!img) {
    std::fprintf(stderr, "xshot: cannot read the screen\n");
    XCloseDisplay(d);
    return 1;
  }
  std::vector<uint32_t> px(size_t(a.width) * size_t(a.height));
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) px[size_t(y) * size_t(a.width) + size_t(x)] = uint32_t(XGetPixel(img, x, y)) & 0xFFFFFF;
  XDestroyImage(img);
  XCloseDisplay(d);
  return host::display::WritePng(argv[1], px.data(), a.width, a.height) ? 0 : 1;
}
