// The blits the screen saver runs ten times a second at full screen.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "host/gdi/gdi.h"

using namespace host::gdi;

namespace {

struct Surface {
  HDC dc;
  HBITMAP bitmap, previous;
  uint8_t* bits;
  Surface(int w, int h, int bpp) {
    dc = CreateCompatibleDC(nullptr);
    BitmapInfoHeader hd;
    hd.biWidth = w;
    hd.biHeight = h;
    hd.biBitCount = uint16_t(bpp);
    void* p = nullptr;
    std::vector<RGBQUAD> table(256);
    for (int i = 0; i < 256; ++i) table[size_t(i)] = uint32_t(i * 0x010101);
    bitmap = CreateDIBSection(dc, hd, table.data(), 256, &p);
    bits = static_cast<uint8_t*>(p);
    previous = SelectObject(dc, bitmap);
    std::mt19937 rng(1);
    BitmapView v;
    ViewBitmap(bitmap, &v);
    for (int64_t i = 0; i < v.stride * v.height; ++i) bits[i] = uint8_t(rng());
  }
  ~Surface() {
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
};

void BM_StretchCanvas24To32Paint(benchmark::State& state) {
  Surface canvas(499, 281, 24), screen(1920, 1080, 32);
  SetStretchBltMode(screen.dc, HALFTONE);
  for (auto _ : state)
    StretchBlt(screen.dc, 0, 0, 1920, 1080, canvas.dc, 0, 0, 499, 281, SRCPAINT);
}
BENCHMARK(BM_StretchCanvas24To32Paint)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_StretchMask1To32And(benchmark::State& state) {
  Surface mask(499, 281, 1), screen(1920, 1080, 32);
  SetStretchBltMode(screen.dc, HALFTONE);
  for (auto _ : state)
    StretchBlt(screen.dc, 0, 0, 1920, 1080, mask.dc, 0, 0, 499, 281, SRCAND);
}
BENCHMARK(BM_StretchMask1To32And)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_BandIntoCanvas8To24(benchmark::State& state) {
  Surface strip(499 * 15, 281, 8), canvas(499, 281, 24);
  for (auto _ : state) BitBlt(canvas.dc, 0, 0, 499, 281, strip.dc, 499 * 7, 0, SRCCOPY);
}
BENCHMARK(BM_BandIntoCanvas8To24)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
