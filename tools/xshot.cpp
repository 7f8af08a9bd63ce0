// xshot: reads the root window of an X display back with Xlib and writes it as a PNG.
// Usage: xshot out.png [x y w h ...]   (uses $DISPLAY)
//        xshot --cursor                prints "cursor=visible" or "cursor=hidden"
// For each rectangle given it prints "light=N dark=N other=N": pixels whose channels are
// all above 160, all below 16, and the rest, and a hash of the pixels; tests use it to
// look at parts of the screen.
// Our header first: the X11 headers define macros (KeyPress, ...) that clash with it.
#include "host/display/display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The pointer counts as hidden when the cursor image the server shows has no opaque pixel.
int PrintCursor(Display* d) {
  XFixesCursorImage* c = XFixesGetCursorImage(d);
  if (!c) {
    std::fprintf(stderr, "xshot: no cursor image\n");
    return 1;
  }
  bool visible = false;
  for (long i = 0; i < long(c->width) * long(c->height); ++i) visible = visible || (c->pixels[i] >> 24) != 0;
  XFree(c);
  std::printf("cursor=%s\n", visible ? "visible" : "hidden");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--cursor") {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 1;
    const int rc = PrintCursor(d);
    XCloseDisplay(d);
    return rc;
  }
  if (argc < 2 || (argc - 2) % 4 != 0) {
    std::fprintf(stderr, "usage: xshot out.png [x y w h ...]\n");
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
  for (int i = 2; i + 3 < argc; i += 4) {
    const int rx = std::atoi(argv[i]), ry = std::atoi(argv[i + 1]), rw = std::atoi(argv[i + 2]), rh = std::atoi(argv[i + 3]);
    long light = 0, dark = 0, other = 0;
    uint64_t hash = 1469598103934665603ull;
    for (int y = std::max(ry, 0); y < std::min(ry + rh, a.height); ++y)
      for (int x = std::max(rx, 0); x < std::min(rx + rw, a.width); ++x) {
        const uint32_t p = px[size_t(y) * size_t(a.width) + size_t(x)];
        hash = (hash ^ p) * 1099511628211ull;
        const int r = int(p >> 16) & 255, g = int(p >> 8) & 255, b = int(p) & 255;
        if (r > 160 && g > 160 && b > 160) ++light;
        else if (r < 16 && g < 16 && b < 16) ++dark;
        else ++other;
      }
    std::printf("light=%ld dark=%ld other=%ld hash=%016llx\n", light, dark, other, (unsigned long long)hash);
  }
  return host::display::WritePng(argv[1], px.data(), a.width, a.height) ? 0 : 1;
}
