// xframes: counts the frames an animation shows on an X display by reading one band of
// the root window back with XGetImage every few milliseconds and counting the reads that
// differ from the one before.
// Usage: xframes SECONDS [BAND_Y_FRACTION [BAND_HEIGHT]]   (uses $DISPLAY)
// Prints "frames=N seconds=S fps=F reads=R". The band spans the screen's width; by
// default it lies at 90% of the screen's height, one row high, away from text that
// changes once a second.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

uint64_t HashImage(XImage* img) {
  uint64_t hash = 1469598103934665603ull;
  for (int y = 0; y < img->height; ++y) {
    const auto* row = reinterpret_cast<const unsigned char*>(img->data) + size_t(y) * size_t(img->bytes_per_line);
    for (int i = 0; i < img->bytes_per_line; ++i) hash = (hash ^ row[i]) * 1099511628211ull;
  }
  return hash;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: xframes SECONDS [BAND_Y_FRACTION [BAND_HEIGHT]]\n");
    return 2;
  }
  const double seconds = std::atof(argv[1]);
  const double fraction = argc > 2 ? std::atof(argv[2]) : 0.9;
  const int bandHeight = argc > 3 ? std::atoi(argv[3]) : 1;
  if (!(seconds > 0) || !(fraction >= 0 && fraction < 1) || bandHeight < 1) {
    std::fprintf(stderr, "xframes: bad arguments\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "xframes: cannot open display\n");
    return 1;
  }
  const Window root = DefaultRootWindow(d);
  XWindowAttributes a;
  XGetWindowAttributes(d, root, &a);
  const int y = int(fraction * a.height);
  const unsigned height = unsigned(bandHeight < a.height - y ? bandHeight : a.height - y);
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  const auto period = std::chrono::milliseconds(4);
  long frames = 0, reads = 0;
  uint64_t last = 0;
  for (auto next = start; next < end; next += period) {
    XImage* img = XGetImage(d, root, 0, y, unsigned(a.width), height, AllPlanes, ZPixmap);
    if (!img) {
      std::fprintf(stderr, "xframes: cannot read the screen\n");
      XCloseDisplay(d);
      return 1;
    }
    const uint64_t hash = HashImage(img);
    XDestroyImage(img);
    if (reads > 0 && hash != last) ++frames;
    last = hash;
    ++reads;
    std::this_thread::sleep_until(next + period);
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  XCloseDisplay(d);
  std::printf("frames=%ld seconds=%.2f fps=%.2f reads=%ld\n", frames, elapsed, frames / elapsed, reads);
  return 0;
}
