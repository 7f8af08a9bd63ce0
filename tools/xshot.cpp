// xshot: reads an X screen back with Xlib, whatever its depth, and writes it as a PNG.
// Usage: xshot out.png [x y w h ...]   (uses $DISPLAY)
//        xshot --cursor                prints "cursor=visible" or "cursor=hidden"
//        xshot --watch SECONDS x y w h [x y w h ...]
//        xshot --picture FILE          (no display needed)
//        xshot --colors SECONDS x y
// For each rectangle given with a PNG it prints "light=N dark=N other=N hash=H": pixels
// whose channels are all above 160, all below 16, and the rest, and a hash of the
// pixels; tests use it to look at parts of the screen. --picture prints the same line
// for a picture file (BMP, JPEG, GIF) drawn at its own size: what a rectangle of the
// screen where it is shown 1:1 must give.
// --watch reads the rectangles back every few milliseconds for SECONDS and prints, per
// rectangle, "changes=N phases=a,b,...": how often its pixels changed, and when each
// change was seen, in milliseconds into the wall-clock second.
// --colors reads the pixel at x y every few milliseconds for SECONDS and prints a line
// "RRGGBB MS" for each colour it takes, MS being when it was first seen, from the start.
// Our header first: the X11 headers define macros (KeyPress, ...) that clash with it.
#include "host/display/display.h"
#include "host/gdi/gdi.h"
#include "host/picture/picture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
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

// Pixel values of the screen's visual as 0x00RRGGBB: through the channel masks of a
// true-colour visual (16, 24 or 30 bits), through the colour map otherwise.
class PixelReader {
 public:
  explicit PixelReader(Display* d) : d_(d) {
    const int screen = DefaultScreen(d);
    Visual* v = DefaultVisual(d, screen);
    trueColor_ = v->c_class == TrueColor || v->c_class == DirectColor;
    masks_[0] = v->red_mask, masks_[1] = v->green_mask, masks_[2] = v->blue_mask;
    colormap_ = DefaultColormap(d, screen);
  }
  uint32_t rgb(unsigned long p) {
    if (trueColor_) return Channel(p, masks_[0]) << 16 | Channel(p, masks_[1]) << 8 | Channel(p, masks_[2]);
    auto it = palette_.find(p);
    if (it != palette_.end()) return it->second;
    XColor c{};
    c.pixel = p;
    XQueryColor(d_, colormap_, &c);
    return palette_[p] = uint32_t(c.red >> 8) << 16 | uint32_t(c.green >> 8) << 8 | uint32_t(c.blue >> 8);
  }

 private:
  static uint32_t Channel(unsigned long p, unsigned long mask) {
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const unsigned long max = mask >> shift;
    return uint32_t(((p & mask) >> shift) * 255 / max);
  }
  Display* d_;
  bool trueColor_;
  unsigned long masks_[3];
  Colormap colormap_;
  std::map<unsigned long, uint32_t> palette_;
};

struct Area {
  int x, y, w, h;
};

// The pixels of an area of the root window, clipped to the screen, as 0x00RRGGBB.
bool ReadArea(Display* d, PixelReader& reader, const Area& a, std::vector<uint32_t>* out) {
  const int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
  const int x0 = std::max(a.x, 0), y0 = std::max(a.y, 0);
  const int x1 = std::min(a.x + a.w, sw), y1 = std::min(a.y + a.h, sh);
  out->clear();
  if (x0 >= x1 || y0 >= y1) return true;
  XImage* img = XGetImage(d, DefaultRootWindow(d), x0, y0, unsigned(x1 - x0), unsigned(y1 - y0), AllPlanes, ZPixmap);
  if (!img) return false;
  out->reserve(size_t(x1 - x0) * size_t(y1 - y0));
  for (int y = 0; y < y1 - y0; ++y)
    for (int x = 0; x < x1 - x0; ++x) out->push_back(reader.rgb(XGetPixel(img, x, y)));
  XDestroyImage(img);
  return true;
}

std::vector<Area> Areas(int argc, char** argv, int first) {
  std::vector<Area> areas;
  for (int i = first; i + 3 < argc; i += 4)
    areas.push_back({std::atoi(argv[i]), std::atoi(argv[i + 1]), std::atoi(argv[i + 2]), std::atoi(argv[i + 3])});
  return areas;
}

int64_t WallMs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int Watch(Display* d, double seconds, const std::vector<Area>& areas) {
  PixelReader reader(d);
  std::vector<std::vector<uint32_t>> last(areas.size());
  std::vector<std::vector<int>> phases(areas.size());
  std::vector<uint32_t> now;
  for (size_t i = 0; i < areas.size(); ++i)
    if (!ReadArea(d, reader, areas[i], &last[i])) return 1;
  const int64_t end = WallMs() + int64_t(seconds * 1000);
  while (WallMs() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    for (size_t i = 0; i < areas.size(); ++i) {
      if (!ReadArea(d, reader, areas[i], &now)) return 1;
      if (now == last[i]) continue;
      phases[i].push_back(int(WallMs() % 1000));  // when it was seen: at most a poll late
      last[i].swap(now);
    }
  }
  for (const auto& p : phases) {
    std::string list;
    for (int ms : p) {
      if (!list.empty()) list += ',';
      list += std::to_string(ms);
    }
    std::printf("changes=%zu phases=%s\n", p.size(), list.c_str());
  }
  return 0;
}

// The line of one area of a w x h picture (0x00RRGGBB, rows top to bottom).
void PrintArea(const std::vector<uint32_t>& px, int w, int h, const Area& a) {
  long light = 0, dark = 0, other = 0;
  uint64_t hash = 1469598103934665603ull;
  for (int y = std::max(a.y, 0); y < std::min(a.y + a.h, h); ++y)
    for (int x = std::max(a.x, 0); x < std::min(a.x + a.w, w); ++x) {
      const uint32_t p = px[size_t(y) * size_t(w) + size_t(x)];
      hash = (hash ^ p) * 1099511628211ull;
      const int r = int(p >> 16) & 255, g = int(p >> 8) & 255, b = int(p) & 255;
      if (r > 160 && g > 160 && b > 160) ++light;
      else if (r < 16 && g < 16 && b < 16) ++dark;
      else ++other;
    }
  std::printf("light=%ld dark=%ld other=%ld hash=%016llx\n", light, dark, other, (unsigned long long)hash);
}

int Colors(Display* d, double seconds, int x, int y) {
  PixelReader reader(d);
  std::vector<uint32_t> px;
  const int64_t start = WallMs(), end = start + int64_t(seconds * 1000);
  bool first = true;
  uint32_t last = 0;
  while (WallMs() < end) {
    if (!ReadArea(d, reader, {x, y, 1, 1}, &px)) return 1;
    if (first || px[0] != last) std::printf("%06x %lld\n", px[0], (long long)(WallMs() - start));
    first = false;
    last = px[0];
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

int Shot(Display* d, const char* path, const std::vector<Area>& areas) {
  PixelReader reader(d);
  const int w = DisplayWidth(d, DefaultScreen(d)), h = DisplayHeight(d, DefaultScreen(d));
  std::vector<uint32_t> px;
  if (!ReadArea(d, reader, {0, 0, w, h}, &px)) {
    std::fprintf(stderr, "xshot: cannot read the screen\n");
    return 1;
  }
  for (const Area& a : areas) PrintArea(px, w, h, a);
  return host::display::WritePng(path, px.data(), w, h) ? 0 : 1;
}

// A picture file drawn at its own size into 32-bit memory, through the picture loader
// the scene's controls use.
int PictureLine(const char* path) {
  namespace gdi = host::gdi;
  std::ifstream f(path, std::ios::binary);
  auto picture = host::picture::LoadPicture({std::istreambuf_iterator<char>(f), {}});
  if (!picture) {
    std::fprintf(stderr, "xshot: %s is not a picture\n", path);
    return 1;
  }
  const int w = picture->widthPx(), h = picture->heightPx();
  gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
  gdi::BitmapInfoHeader header;
  header.biWidth = w;
  header.biHeight = -h;
  header.biBitCount = 32;
  void* bits = nullptr;
  gdi::HBITMAP bitmap = gdi::CreateDIBSection(dc, header, nullptr, 0, &bits);
  gdi::HBITMAP old = gdi::SelectObject(dc, bitmap);
  const bool drawn = bitmap && picture->Draw(dc, 0, 0);
  std::vector<uint32_t> px;
  if (drawn)
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i) px.push_back(static_cast<const uint32_t*>(bits)[i] & 0x00FFFFFF);
  gdi::SelectObject(dc, old);
  gdi::DeleteObject(bitmap);
  gdi::DeleteDC(dc);
  if (!drawn) {
    std::fprintf(stderr, "xshot: cannot draw %s\n", path);
    return 1;
  }
  PrintArea(px, w, h, {0, 0, w, h});
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc >= 2 ? argv[1] : "";
  const bool usage = argc < 2 || (mode == "--cursor" && argc != 2) || (mode == "--picture" && argc != 3) ||
                     (mode == "--watch" && (argc < 7 || (argc - 3) % 4 != 0)) || (mode == "--colors" && argc != 5) ||
                     (mode != "--cursor" && mode != "--watch" && mode != "--picture" && mode != "--colors" &&
                      (argc - 2) % 4 != 0);
  if (usage) {
    std::fprintf(stderr, "usage: xshot out.png [x y w h ...] | --cursor | --watch SECONDS x y w h [...] | "
                         "--colors SECONDS x y | --picture FILE\n");
    return 2;
  }
  if (mode == "--picture") return PictureLine(argv[2]);
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "xshot: cannot open display\n");
    return 1;
  }
  int rc;
  if (mode == "--cursor") rc = PrintCursor(d);
  else if (mode == "--watch") rc = Watch(d, std::atof(argv[2]), Areas(argc, argv, 3));
  else if (mode == "--colors") rc = Colors(d, std::atof(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
  else rc = Shot(d, argv[1], Areas(argc, argv, 2));
  XCloseDisplay(d);
  return rc;
}
