// Control settings drawn from the last bytes of a fuzz input. The stream itself starts
// at the first byte and the parser ignores whatever follows its trailer, so the fuzzer
// can vary the settings without breaking the stream, and every input that parses runs
// under settings of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/anigif_host.h"

namespace fuzz {

struct Settings {
  int delayAnimation = 1;
  int mirrored = 0;
  int stretch = 1;
  int backStyle = 0;
  bool autoSize = false;
  int32_t offsetX = 0, offsetY = 0;
  int widthPx = 64, heightPx = 48;

  // Last byte: bits 0-1 DelayAnimation, 2-3 Mirrored, 4 BackStyle, 5 AutoSize; then
  // Stretch, the two offsets (signed) and the control's size (1 to 64 pixels).
  static Settings From(const uint8_t* data, size_t size) {
    auto back = [&](size_t k) -> uint8_t { return size > k ? data[size - 1 - k] : 0; };
    Settings s;
    const uint8_t flags = back(0);
    s.delayAnimation = flags & 3;
    s.mirrored = (flags >> 2) & 3;
    s.backStyle = (flags >> 4) & 1;
    s.autoSize = (flags >> 5) & 1;
    s.stretch = back(1) % 5;
    s.offsetX = int8_t(back(2));
    s.offsetY = int8_t(back(3));
    s.widthPx = 1 + back(4) % 64;
    s.heightPx = 1 + back(5) % 64;
    return s;
  }

  // Puts the settings into the control's fields, as a restore does, replacing the last
  // input's; the notices of the setters the last input ran are dropped.
  void applyBeforeLoad(test_support::Host& env) const {
    anigif::Inside g(env.gif);
    env.setSizePx(widthPx, heightPx);
    g.delayAnimation = delayAnimation;
    g.stretchMode = stretch | (autoSize ? 8 : 0);
    g.mirrorStyle = mirrored;
    g.backStyle = backStyle;
    g.offsetX = offsetX;
    g.offsetY = offsetY;
    env.notices.clear();
  }
};

// Fuzz inputs are at most a few kilobytes; a screen within this budget keeps an input
// to milliseconds while every path stays reachable.
constexpr int64_t kCanvasPixelBudget = 1 << 20;

inline void Load(test_support::Host& env, const uint8_t* data, size_t size) {
  anigif::ucAniGIF::canvasPixelBudget = kCanvasPixelBudget;
  anigif::Inside g(env.gif);
  g.gifBytes.resize(int32_t(size));
  std::copy(data, data + size, g.gifBytes.raw().begin());
  g.LoadGifBytes();
}

}  // namespace fuzz
