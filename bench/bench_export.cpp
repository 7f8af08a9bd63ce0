// The export's encoder against giflib's (EGifSpew) on the same indices and table, in one
// run: the scene's first frame (499 x 281) and that frame scaled up to 1920 x 1080
// (nearest). Both write the stream into memory; the counters give the stream sizes.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "anigif/export/gif_encoder.h"
#include "support/anigif_host.h"
#include "support/giflib_reader.h"

namespace {

struct Indexed {
  int width = 0, height = 0;
  std::vector<uint8_t> indices;  // rows top to bottom
  std::vector<uint32_t> colors;  // 0x00RRGGBB, 256 entries
};

std::vector<uint8_t> SceneGif() {
  std::ifstream f(UMBREX_SOURCE_DIR "/assets/scene.gif", std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

const Indexed& SceneFrame() {
  static const Indexed frame = [] {
    Indexed f;
    auto gif = test_support::Slurp(SceneGif());
    if (!gif || !gif->SColorMap) return f;
    const SavedImage& im = gif->SavedImages[0];
    f.width = im.ImageDesc.Width;
    f.height = im.ImageDesc.Height;
    f.indices.assign(im.RasterBits, im.RasterBits + size_t(f.width) * size_t(f.height));
    f.colors.assign(256, 0);
    for (int i = 0; i < gif->SColorMap->ColorCount && i < 256; ++i) {
      const GifColorType c = gif->SColorMap->Colors[i];
      f.colors[size_t(i)] = uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
    }
    return f;
  }();
  return frame;
}

const Indexed& Scaled1080() {
  static const Indexed frame = [] {
    const Indexed& s = SceneFrame();
    Indexed f;
    f.width = 1920;
    f.height = 1080;
    f.colors = s.colors;
    f.indices.resize(size_t(f.width) * size_t(f.height));
    for (int y = 0; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x)
        f.indices[size_t(y) * size_t(f.width) + size_t(x)] =
            s.indices[size_t(y * s.height / f.height) * size_t(s.width) + size_t(x * s.width / f.width)];
    return f;
  }();
  return frame;
}

const Indexed& Input(int which) { return which == 0 ? SceneFrame() : Scaled1080(); }

void BM_ExportEncoder(benchmark::State& state) {
  const Indexed& f = Input(int(state.range(0)));
  if (f.indices.empty()) return state.SkipWithError("no scene frame");
  size_t bytes = 0;
  for (auto _ : state) {
    const auto out = anigif::EncodeGifStream({f.indices.data(), f.width, f.width, f.height}, f.colors.data(), 256, -1);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = double(bytes);
  state.SetLabel(std::to_string(f.width) + "x" + std::to_string(f.height));
}
BENCHMARK(BM_ExportEncoder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// giflib's writer: a fresh GifFileType per run (EGifSpew closes and frees it); setting it
// up, the copy of the indices included, is left out of the timing.
void BM_GiflibSpew(benchmark::State& state) {
  const Indexed& f = Input(int(state.range(0)));
  if (f.indices.empty()) return state.SkipWithError("no scene frame");
  std::vector<GifColorType> palette(256);
  for (size_t i = 0; i < 256; ++i)
    palette[i] = GifColorType{uint8_t(f.colors[i] >> 16), uint8_t(f.colors[i] >> 8), uint8_t(f.colors[i])};
  std::vector<uint8_t> out;
  for (auto _ : state) {
    state.PauseTiming();
    out.clear();
    int err = 0;
    GifFileType* gif = EGifOpen(&out, [](GifFileType* g, const GifByteType* b, int n) {
      auto* v = static_cast<std::vector<uint8_t>*>(g->UserData);
      v->insert(v->end(), b, b + n);
      return n;
    }, &err);
    gif->SWidth = f.width;
    gif->SHeight = f.height;
    gif->SColorResolution = 8;
    gif->SBackGroundColor = 0;
    gif->SColorMap = GifMakeMapObject(256, palette.data());
    SavedImage* im = GifMakeSavedImage(gif, nullptr);
    im->ImageDesc = GifImageDesc{0, 0, f.width, f.height, false, nullptr};
    im->RasterBits = static_cast<GifByteType*>(malloc(f.indices.size()));
    std::memcpy(im->RasterBits, f.indices.data(), f.indices.size());
    state.ResumeTiming();
    if (EGifSpew(gif) != GIF_OK) return state.SkipWithError("EGifSpew failed");
  }
  state.counters["bytes"] = double(out.size());
  state.SetLabel(std::to_string(f.width) + "x" + std::to_string(f.height));
}
BENCHMARK(BM_GiflibSpew)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// What a caller of the AnimatedGIF getter waits for: the scene's frame on show encoded
// and loaded back as a picture.
void BM_AnimatedGIFGetterScene(benchmark::State& state) {
  test_support::Host h(8, 8, true, 64, 64);
  anigif::Inside(h.gif).delayAnimation = 0;
  if (h.load(SceneGif()) != 15) return state.SkipWithError("load failed");
  h.gif->Action(2);
  for (auto _ : state) {
    auto picture = h.gif->AnimatedGIF();
    if (!picture) return state.SkipWithError("no picture");
  }
}
BENCHMARK(BM_AnimatedGIFGetterScene)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
