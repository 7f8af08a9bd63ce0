// The way into the control's private procedures and state, for the project's own tests,
// tools, fuzzer and benchmarks, which drive each stage on its own. Not installed: a
// program built on the installed library sees only the public members.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "anigif/core/ucAniGIF.h"
#include "anigif/render/compositor.h"

namespace anigif {

// Inside(gif).frames(1).delay, Inside(gif).LoadGifBytes(), ...
struct Inside {
  explicit Inside(ucAniGIF& g) : self(g) {}
  explicit Inside(ucAniGIF* g) : self(*g) {}
  // Reading only, for the const views of tests.
  explicit Inside(const ucAniGIF& g) : self(const_cast<ucAniGIF&>(g)) {}

  ucAniGIF& self;

  // ---- State ----
  int32_t& offsetX = self.offsetX;
  int32_t& offsetY = self.offsetY;
  int32_t& backStyle = self.backStyle;
  int16_t& minFrameDelay = self.minFrameDelay;
  int16_t& loopsRemaining = self.loopsRemaining;
  int32_t& playState = self.playState;
  int32_t& stretchMode = self.stretchMode;
  int32_t& currentFrame = self.currentFrame;
  int32_t& delayAnimation = self.delayAnimation;
  int32_t& mirrorStyle = self.mirrorStyle;
  int32_t& steppedDelay = self.steppedDelay;
  FrameStrip& frameStrip = self.frameStrip;
  Canvas& canvas = self.canvas;
  int32_t& screenWidth = self.screenWidth;
  int32_t& screenHeight = self.screenHeight;
  int32_t& loopCount = self.loopCount;
  float& scaleX = self.scaleX;
  float& scaleY = self.scaleY;
  Array1<GifFrame>& frames = self.frames;
  int32_t& colorTableCount = self.colorTableCount;
  std::vector<ColorTable>& colorTables = self.colorTables;
  Array1<ImageSpan>& imageSpans = self.imageSpans;
  std::vector<uint32_t>& powersOfTwo = self.powersOfTwo;
  Array1<uint8_t>& gifBytes = self.gifBytes;
  int32_t& timerId = self.timerId;
  int32_t& readPos = self.readPos;
  static bool& failRouteAllocation() { return ucAniGIF::failRouteAllocation; }

  // ---- Procedures ----
  int32_t identity() const { return self.identity(); }
  bool IsRunMode() const { return self.IsRunMode(); }
  int32_t LoadGifBytes() { return self.LoadGifBytes(); }
  void ReleaseAnimation() { self.ReleaseAnimation(); }
  int32_t ParseGif() { return self.ParseGif(); }
  bool DecodeFrames(bool first) { return self.DecodeFrames(first); }
  bool PaintFrame(int32_t frameIndex, host::gdi::HDC hdc) { return self.PaintFrame(frameIndex, hdc); }
  void ComputeLayout(int32_t& wantedWidth, int32_t& wantedHeight) { self.ComputeLayout(wantedWidth, wantedHeight); }
  int32_t CreateTimerCallback(int32_t handlerOrdinal, int32_t argumentCount, int32_t routeNumber) {
    return self.CreateTimerCallback(handlerOrdinal, argumentCount, routeNumber);
  }
  std::unique_ptr<host::picture::Picture> EncodeFrameGif(int32_t k) { return self.EncodeFrameGif(k); }
  // The interval the clock gives a frame: its delay raised to MinFrameDelay, or
  // SteppedDelay when that is set.
  int32_t FrameInterval(int32_t frame) const { return self.FrameInterval(frame); }
  // The notifications the form runtime delivers, called directly.
  void ReadProperties(const host::props::PropertyStore& store) { self.ReadProperties(store); }
  void WriteProperties(host::props::PropertyStore& store) { self.WriteProperties(store); }
  void OnMouseMove(int button, int shift, float x, float y) { self.OnMouseMove(button, shift, x, y); }
  void OnClick() { self.OnClick(); }
  void OnAsyncReadComplete(host::forms::AsyncProperty& p) { self.OnAsyncReadComplete(p); }
};

}  // namespace anigif
