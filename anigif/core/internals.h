// The way into the control's private procedures and state, for the project's own tests,
// tools, fuzzer and benchmarks, which drive each stage on its own. Not installed: a
// program built on the installed library sees only the public members.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "anigif/core/state.h"
#include "anigif/render/compositor.h"

namespace anigif {

// Inside(gif).frames(1).delay, Inside(gif).LoadGifBytes(), ...
struct Inside {
  explicit Inside(ucAniGIF& g) : self(g) {}
  explicit Inside(ucAniGIF* g) : self(*g) {}
  // Reading only, for the const views of tests.
  explicit Inside(const ucAniGIF& g) : self(const_cast<ucAniGIF&>(g)) {}

  ucAniGIF& self;
  ucAniGIF::State& s = *self.s_;

  // ---- State ----
  int32_t& offsetX = s.offsetX;
  int32_t& offsetY = s.offsetY;
  int32_t& backStyle = s.backStyle;
  int16_t& minFrameDelay = s.minFrameDelay;
  int16_t& loopsRemaining = s.loopsRemaining;
  int32_t& playState = s.playState;
  int32_t& stretchMode = s.stretchMode;
  int32_t& currentFrame = s.currentFrame;
  int32_t& delayAnimation = s.delayAnimation;
  int32_t& mirrorStyle = s.mirrorStyle;
  int32_t& steppedDelay = s.steppedDelay;
  FrameStrip& frameStrip = s.frameStrip;
  Canvas& canvas = s.canvas;
  int32_t& screenWidth = s.screenWidth;
  int32_t& screenHeight = s.screenHeight;
  int32_t& loopCount = s.loopCount;
  float& scaleX = s.scaleX;
  float& scaleY = s.scaleY;
  Array1<GifFrame>& frames = s.frames;
  int32_t& colorTableCount = s.colorTableCount;
  std::vector<ColorTable>& colorTables = s.colorTables;
  Array1<ImageSpan>& imageSpans = s.imageSpans;
  std::vector<uint32_t>& powersOfTwo = s.powersOfTwo;
  Array1<uint8_t>& gifBytes = s.gifBytes;
  int32_t& timerId = s.timerId;
  int32_t& readPos = s.readPos;
  static bool& failRouteAllocation() { return ucAniGIF::State::failRouteAllocation; }

  // ---- Procedures ----
  int32_t identity() const { return s.identity(); }
  bool IsRunMode() const { return s.IsRunMode(); }
  int32_t LoadGifBytes() { return s.LoadGifBytes(); }
  void ReleaseAnimation() { s.ReleaseAnimation(); }
  int32_t ParseGif() { return s.ParseGif(); }
  bool DecodeFrames(bool first) { return s.DecodeFrames(first); }
  bool PaintFrame(int32_t frameIndex, host::gdi::HDC hdc) { return s.PaintFrame(frameIndex, hdc); }
  void ComputeLayout(int32_t& wantedWidth, int32_t& wantedHeight) { s.ComputeLayout(wantedWidth, wantedHeight); }
  int32_t CreateTimerCallback(int32_t handlerOrdinal, int32_t argumentCount, int32_t routeNumber) {
    return s.CreateTimerCallback(handlerOrdinal, argumentCount, routeNumber);
  }
  std::unique_ptr<host::picture::Picture> EncodeFrameGif(int32_t k) { return s.EncodeFrameGif(k); }
  // The interval the clock gives a frame: its delay raised to MinFrameDelay, or
  // SteppedDelay when that is set.
  int32_t FrameInterval(int32_t frame) const { return s.FrameInterval(frame); }
  // The notifications the form runtime delivers, called directly.
  void ReadProperties(const host::props::PropertyStore& store) { s.ReadProperties(store); }
  void WriteProperties(host::props::PropertyStore& store) { s.WriteProperties(store); }
  void OnMouseMove(int button, int shift, float x, float y) { s.OnMouseMove(button, shift, x, y); }
  void OnClick() { s.OnClick(); }
  void OnAsyncReadComplete(host::forms::AsyncProperty& p) { s.OnAsyncReadComplete(p); }
};

}  // namespace anigif
