// libFuzzer target: every frame of the input composed and painted into a small bitmap,
// forwards, then mirrored and backwards, under settings drawn from the input's last
// bytes (stretch, mirroring, offsets, background, the control's size).
#include "fuzz_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace host::gdi;
  static test_support::Host env(64, 48, true, 96, 72);
  auto& g = *env.gif;
  auto settings = fuzz::Settings::From(data, size);
  settings.delayAnimation = 0;  // every frame decoded within the load
  settings.applyBeforeLoad(env);
  fuzz::Load(env, data, size);
  const int32_t n = g.FrameCount();
  if (n > 0) {
    BitmapInfoHeader h;
    h.biWidth = settings.widthPx;
    h.biHeight = settings.heightPx;
    h.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(nullptr, h, nullptr, 0, &bits);
    HBITMAP old = SelectObject(dc, bitmap);
    for (int32_t i = 1; i <= n; ++i) anigif::Inside(g).PaintFrame(i, dc);
    g.Mirrored(settings.mirrored ^ 1);
    for (int32_t i = n; i >= 1; --i) anigif::Inside(g).PaintFrame(i, dc);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  anigif::Inside(g).ReleaseAnimation();
  return 0;
}
