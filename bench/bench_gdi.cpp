// The blits the screen saver runs ten times a second at full screen.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "host/gdi/gdi.h"
#include "host/gdi/raster.h"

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
    if (bpp == 1) table[1] = 0x00FFFFFF;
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

// A canvas shaped like the scene's: a picture of noise (the worst case for the filter)
// with a transparent ellipse in the middle, black in the picture and white in the mask.
struct MaskedCanvas {
  static constexpr int kWidth = 499, kHeight = 281;
  Surface image{kWidth, kHeight, 24}, mask{kWidth, kHeight, 1};
  MaskedCanvas() {
    BitmapView iv, mv;
    ViewBitmap(image.bitmap, &iv);
    ViewBitmap(mask.bitmap, &mv);
    for (int y = 0; y < kHeight; ++y) {
      std::fill(mv.row(y), mv.row(y) + mv.stride, uint8_t(0));
      for (int x = 0; x < kWidth; ++x) {
        const double dx = (x - kWidth / 2) / 190.0, dy = (y - kHeight / 2) / 110.0;
        if (dx * dx + dy * dy >= 1) continue;
        std::fill(iv.row(y) + 3 * x, iv.row(y) + 3 * x + 3, uint8_t(0));
        mv.row(y)[x >> 3] |= uint8_t(0x80 >> (x & 7));
      }
    }
  }
};

// The canvas drawn through its mask over the whole screen, as the painter draws it: the
// mask with SRCAND and then the picture with SRCPAINT, against the one-pass call.
// Arguments: the screen's width and height.
void BM_MaskedCanvasPair(benchmark::State& state) {
  MaskedCanvas canvas;
  const int w = int(state.range(0)), h = int(state.range(1));
  Surface screen(w, h, 32);
  SetStretchBltMode(screen.dc, HALFTONE);
  for (auto _ : state) {
    StretchBlt(screen.dc, 0, 0, w, h, canvas.mask.dc, 0, 0, canvas.kWidth, canvas.kHeight, SRCAND);
    StretchBlt(screen.dc, 0, 0, w, h, canvas.image.dc, 0, 0, canvas.kWidth, canvas.kHeight, SRCPAINT);
  }
}

void BM_MaskedCanvasFused(benchmark::State& state) {
  MaskedCanvas canvas;
  const int w = int(state.range(0)), h = int(state.range(1));
  Surface screen(w, h, 32);
  SetStretchBltMode(screen.dc, HALFTONE);
  for (auto _ : state)
    MaskedStretchBlt(screen.dc, 0, 0, w, h, canvas.image.dc, 0, 0, canvas.kWidth, canvas.kHeight,
                     canvas.mask.bitmap);
}

// The same over the black the form fills in first: FillRect then the pair, against the
// call that writes each pixel once.
void BM_MaskedCanvasOnBlackPair(benchmark::State& state) {
  MaskedCanvas canvas;
  const int w = int(state.range(0)), h = int(state.range(1));
  Surface screen(w, h, 32);
  SetStretchBltMode(screen.dc, HALFTONE);
  const Rect all{0, 0, w, h};
  for (auto _ : state) {
    FillRect(screen.dc, &all, GetStockBrush(BLACK_BRUSH));
    StretchBlt(screen.dc, 0, 0, w, h, canvas.mask.dc, 0, 0, canvas.kWidth, canvas.kHeight, SRCAND);
    StretchBlt(screen.dc, 0, 0, w, h, canvas.image.dc, 0, 0, canvas.kWidth, canvas.kHeight, SRCPAINT);
  }
}

void BM_MaskedCanvasOnBlackFused(benchmark::State& state) {
  MaskedCanvas canvas;
  const int w = int(state.range(0)), h = int(state.range(1));
  Surface screen(w, h, 32);
  SetStretchBltMode(screen.dc, HALFTONE);
  for (auto _ : state)
    MaskedStretchBltOnColor(screen.dc, 0, 0, w, h, canvas.image.dc, 0, 0, canvas.kWidth,
                            canvas.kHeight, canvas.mask.bitmap, 0);
}

#define SCREEN_SIZES Args({1280, 720})->Args({1920, 1080})->Args({3840, 2160})
BENCHMARK(BM_MaskedCanvasPair)->SCREEN_SIZES->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskedCanvasFused)->SCREEN_SIZES->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskedCanvasOnBlackPair)->SCREEN_SIZES->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskedCanvasOnBlackFused)->SCREEN_SIZES->Unit(benchmark::kMillisecond);

// A partial repaint as the painter draws one tick of the scene: the canvas over the
// form's colour through 15 clip rectangles covering about two thirds of the screen.
// Arguments: the screen's width and height, and whether axis maps are kept between blits.
void BM_MaskedCanvasPartialRepaint(benchmark::State& state) {
  MaskedCanvas canvas;
  const int w = int(state.range(0)), h = int(state.range(1));
  const bool before = raster::UseAxisCache(state.range(2) != 0);
  Surface screen(w, h, 32);
  SetStretchBltMode(screen.dc, HALFTONE);
  std::vector<Rect> areas;
  for (int i = 0; i < 15; ++i)
    areas.push_back({w * (i % 4) / 16, h * i / 15, w - w * (i % 3) / 8, h * (i + 1) / 15});
  for (auto _ : state)
    for (const Rect& r : areas) {
      SetClipRect(screen.dc, &r);
      MaskedStretchBltOnColor(screen.dc, 0, 0, w, h, canvas.image.dc, 0, 0, canvas.kWidth,
                              canvas.kHeight, canvas.mask.bitmap, 0);
    }
  raster::UseAxisCache(before);
}
BENCHMARK(BM_MaskedCanvasPartialRepaint)
    ->Args({1280, 720, 0})->Args({1280, 720, 1})
    ->Args({1920, 1080, 0})->Args({1920, 1080, 1})
    ->Unit(benchmark::kMillisecond);

// A transparent frame drawn straight from the 8-bit strip over the screen: the mask
// colour table swapped in for SRCAND, then the frame's own table for SRCPAINT.
void BM_TransparentBandPair(benchmark::State& state) {
  Surface strip(499 * 15, 281, 8);
  const int w = int(state.range(0)), h = int(state.range(1));
  Surface screen(w, h, 32);
  SetStretchBltMode(screen.dc, HALFTONE);
  std::vector<RGBQUAD> maskTable(256, 0), table(256);
  maskTable[255] = 0x00FFFFFF;
  GetDIBColorTable(strip.dc, 0, 256, table.data());
  table[255] = 0;
  for (auto _ : state) {
    SetDIBColorTable(strip.dc, 0, 256, maskTable.data());
    StretchBlt(screen.dc, 0, 0, w, h, strip.dc, 499 * 7, 0, 499, 281, SRCAND);
    SetDIBColorTable(strip.dc, 0, 256, table.data());
    StretchBlt(screen.dc, 0, 0, w, h, strip.dc, 499 * 7, 0, 499, 281, SRCPAINT);
  }
}

void BM_TransparentBandFused(benchmark::State& state) {
  Surface strip(499 * 15, 281, 8);
  const int w = int(state.range(0)), h = int(state.range(1));
  Surface screen(w, h, 32);
  SetStretchBltMode(screen.dc, HALFTONE);
  std::vector<RGBQUAD> maskTable(256, 0), table(256);
  maskTable[255] = 0x00FFFFFF;
  GetDIBColorTable(strip.dc, 0, 256, table.data());
  table[255] = 0;
  for (auto _ : state) {
    SetDIBColorTable(strip.dc, 0, 256, table.data());
    MaskedStretchBltByTable(screen.dc, 0, 0, w, h, strip.dc, 499 * 7, 0, 499, 281, maskTable.data(), 256);
  }
}
BENCHMARK(BM_TransparentBandPair)->SCREEN_SIZES->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransparentBandFused)->SCREEN_SIZES->Unit(benchmark::kMillisecond);

// A transparent frame composed into the canvas, 1:1: the mask updated from the strip
// through the mask colour table with SRCAND, then the frame drawn over the picture with
// SRCAND and SRCPAINT.
void BM_TransparentFrameIntoCanvas(benchmark::State& state) {
  Surface strip(499 * 15, 281, 8), canvas(499, 281, 24), mask(499, 281, 1);
  std::vector<RGBQUAD> maskTable(256, 0), table(256);
  maskTable[255] = 0x00FFFFFF;
  GetDIBColorTable(strip.dc, 0, 256, table.data());
  table[255] = 0;
  for (auto _ : state) {
    SetDIBColorTable(strip.dc, 0, 256, maskTable.data());
    BitBlt(mask.dc, 0, 0, 499, 281, strip.dc, 499 * 7, 0, SRCAND);
    BitBlt(canvas.dc, 0, 0, 499, 281, strip.dc, 499 * 7, 0, SRCAND);
    SetDIBColorTable(strip.dc, 0, 256, table.data());
    BitBlt(canvas.dc, 0, 0, 499, 281, strip.dc, 499 * 7, 0, SRCPAINT);
  }
}
BENCHMARK(BM_TransparentFrameIntoCanvas)->Unit(benchmark::kMicrosecond);

// The same with the frame drawn over the picture in one pass through both tables.
void BM_TransparentFrameIntoCanvasFused(benchmark::State& state) {
  Surface strip(499 * 15, 281, 8), canvas(499, 281, 24), mask(499, 281, 1);
  std::vector<RGBQUAD> maskTable(256, 0), table(256);
  maskTable[255] = 0x00FFFFFF;
  GetDIBColorTable(strip.dc, 0, 256, table.data());
  table[255] = 0;
  for (auto _ : state) {
    SetDIBColorTable(strip.dc, 0, 256, maskTable.data());
    BitBlt(mask.dc, 0, 0, 499, 281, strip.dc, 499 * 7, 0, SRCAND);
    SetDIBColorTable(strip.dc, 0, 256, table.data());
    MaskedStretchBltByTable(canvas.dc, 0, 0, 499, 281, strip.dc, 499 * 7, 0, 499, 281,
                            maskTable.data(), 256);
  }
}
BENCHMARK(BM_TransparentFrameIntoCanvasFused)->Unit(benchmark::kMicrosecond);

void BM_BandIntoCanvas8To24(benchmark::State& state) {
  Surface strip(499 * 15, 281, 8), canvas(499, 281, 24);
  for (auto _ : state) BitBlt(canvas.dc, 0, 0, 499, 281, strip.dc, 499 * 7, 0, SRCCOPY);
}
BENCHMARK(BM_BandIntoCanvas8To24)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
