// ucAniGIF: a windowless animated-GIF player control. This header declares the
// control's state; its members are defined by subsystem under anigif/.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/error.h"
#include "host/forms/user_control.h"
#include "host/gdi/gdi.h"
#include "host/loop/loop.h"
#include "host/picture/picture.h"
#include "host/props/variant_array.h"

namespace anigif {

// An array with bounds of its own: positions lbound() .. ubound(). The control's stream
// and frame arrays are 1-based; a caller's array keeps whatever lower bound it was made
// with (0, 1, -5 ...). No storage means empty.
template <typename T>
class Array1 {
 public:
  Array1() = default;
  // Positions lower .. lower + items.size() - 1.
  Array1(int32_t lower, std::vector<T> items) { assign(lower, std::move(items)); }

  bool empty() const { return items_.empty(); }
  int32_t lbound() const { return first_; }
  int32_t ubound() const { return int32_t(int64_t(first_) + int64_t(items_.size()) - 1); }
  int32_t count() const { return int32_t(items_.size()); }
  // Positions lower .. upper, each T{}; no storage when upper < lower.
  void resize(int32_t upper, int32_t lower = 1) {
    first_ = lower;
    items_.assign(size_t(std::max<int64_t>(0, int64_t(upper) - lower + 1)), T{});
  }
  void assign(int32_t lower, std::vector<T> items) {
    if (int64_t(lower) + int64_t(items.size()) - 1 > INT32_MAX)
      throw host::Error(host::kErrSubscript, "ucAniGIF", "Subscript out of range");
    first_ = lower;
    items_ = std::move(items);
  }
  void erase() { items_.clear(); items_.shrink_to_fit(); first_ = 1; }
  T& operator()(int32_t i) { return items_[size_t(int64_t(i) - first_)]; }
  const T& operator()(int32_t i) const { return items_[size_t(int64_t(i) - first_)]; }
  T* data() { return items_.data(); }
  const T* data() const { return items_.data(); }
  std::vector<T>& raw() { return items_; }
  const std::vector<T>& raw() const { return items_; }

 private:
  int32_t first_ = 1;
  std::vector<T> items_;
};

struct GifFrame {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t delay = 0;  // ms
  int32_t colorTable = 0;
  int32_t offset = 0;
  uint8_t transparentIndex = 0;
  uint8_t transparentFlag = 0;
  uint8_t disposal = 0;
};

struct ImageSpan {
  int32_t length = 0;
  int32_t start = 0;
};

using ColorTable = std::array<uint32_t, 257>;

// The catalogue of public members, as the host's browsers list them.
struct MemberInfo {
  enum class Kind { Property, Method, Event };
  Kind kind;
  const char* name;
  const char* access;     // properties: "let, set, get" and the like
  const char* type;
  const char* parameters; // parameter names (setters: the value parameter)
  const char* description;
};
const std::vector<MemberInfo>& Members();

// Row length of a DIB in bytes: bits x width rounded up to 32 bits. Raises the overflow
// error when the arithmetic leaves the signed 32-bit range.
int32_t DibRowBytes(uint8_t bitCount, int32_t width);

// Colour tables: tables[table][entry], entry 0..256 (256 holds the entry count), colours
// 0x00RRGGBB so that a column goes to SetDIBColorTable unchanged.
struct ColorTableStore {
  int32_t count = 0;
  std::vector<ColorTable> tables;
};

struct FrameStrip {
  host::gdi::HDC hdc = nullptr;
  host::gdi::HBITMAP hBitmap = nullptr;
  uint8_t* bits = nullptr;
  host::gdi::HBITMAP hOldBitmap = nullptr;
};

struct Canvas {
  host::gdi::HDC hdc = nullptr;
  host::gdi::HBITMAP hBitmap = nullptr;
  uint8_t* bits = nullptr;
  host::gdi::HBITMAP hOldBitmap = nullptr;
  host::gdi::HBITMAP hMaskBitmap = nullptr;
  uint8_t* maskBits = nullptr;
};

class ucAniGIF : public host::forms::UserControl {
 public:
  ucAniGIF();
  ~ucAniGIF() override;

  // Registers the control type with the form runtime under "ucAniGIF".
  static void Register();

  // ---- Notifications from the component base ----
  void Initialize() override;
  void Terminate() override;

  // ---- Events ----
  std::function<void(int32_t& FrameIndex, bool& viaTimer)> FrameChanged;
  std::function<void()> LoopsEnded;
  std::function<void()> Click;
  std::function<void(int16_t& Button, int16_t& Shift, float& X, float& Y)> MouseDown;
  std::function<void(int16_t& Button, int16_t& Shift, float& X, float& Y)> MouseUp;
  std::function<void(int16_t& Button, int16_t& Shift, float& X, float& Y)> MouseMove;

  // ---- Pointer input from the component base ----
  void OnClick() override;
  void OnMouseDown(int button, int shift, float x, float y) override;
  void OnMouseUp(int button, int shift, float x, float y) override;
  void OnMouseMove(int button, int shift, float x, float y) override;
  void OnHitTest(int x, int y, int& hitResult) override;
  void OnPaint() override;
  void OnResize() override;
  void OnShow() override;
  void OnHide() override;
  void ReadProperties(const host::props::PropertyStore& store) override;
  void WriteProperties(host::props::PropertyStore& store) override;

  // The control's own procedures and state follow. They are public so that tests, the
  // fuzzer and the benchmarks can drive each stage on its own; a host uses the members
  // listed in Members().

  // ---- Load pipeline ----
  // Largest logical screen, in pixels, that a load accepts: a stream whose frames spread
  // over more is refused as a bitmap over the platform's cap is. A setting of the program
  // hosting the control.
  static inline int64_t canvasPixelBudget = 64'000'000;
  int32_t LoadGifBytes();
  void ReleaseAnimation();
  void CopyToGifBytes(const std::vector<uint8_t>& source, int32_t start);
  // Design-time assignment of a picture: its file bytes become the animation.
  void AnimatedGIF(std::shared_ptr<const host::picture::Picture> aGif);

  // ---- Parser ----
  int32_t ParseGif();
  uint8_t ReadByte();
  uint16_t ReadWord();
  void ReadBytes(int32_t n);
  void ReadColorTable(int32_t table, int32_t sizeExponent);
  // Returns the number of data bytes the sub-blocks held.
  int64_t SkipSubBlocks();

  // ---- Decoder ----
  bool DecodeFrames(bool first);
  bool CreateCanvas(bool withMask);
  static std::unique_ptr<host::picture::Picture> PictureFromBytes(const Array1<uint8_t>& buffer, int32_t n);

  // ---- Compositing and painting ----
  void ComposeFrame(int32_t frameIndex, bool afterDisplay, std::vector<uint8_t>& savedMask,
                    std::vector<uint8_t>& savedImage);
  bool PaintFrame(int32_t frameIndex, host::gdi::HDC hdc);
  struct DrawRect { int32_t left, top, width, height; };
  void BlitFrame(int32_t frameRef, host::gdi::HDC hdc, bool stretch, DrawRect rect);
  void ComputeLayout(int32_t& wantedWidth, int32_t& wantedHeight);
  void MirrorFrames(int32_t otherStyle, bool firstOnly, bool includeCanvas);

  int32_t Stretch() const;
  void Stretch(int32_t value);
  int32_t Mirrored() const;
  void Mirrored(int32_t value);
  int32_t OffsetX() const;
  void OffsetX(int32_t value);
  int32_t OffsetY() const;
  void OffsetY(int32_t value);
  uint32_t BackColor() const;
  void BackColor(uint32_t value);
  int32_t BackStyle() const;
  void BackStyle(int32_t value);

  // ---- Clock ----
  bool SetAnimationTimer(bool start, bool delayedDecode);
  int32_t TimerTick(uint32_t window, uint32_t message, int32_t id, uint32_t time);
  int32_t Action() const { return playState; }
  void Action(int32_t code) { RunAction(code); }

  // ---- Timer callback route ----
  int32_t CreateTimerCallback(int32_t handlerOrdinal = 1, int32_t argumentCount = 4, int32_t routeNumber = 0,
                              ucAniGIF* target = nullptr, bool hostCheck = true);
  void FreeTimerCallback();
  // Tests set this to make the next route allocation fail.
  static inline bool failRouteAllocation = false;

  // ---- Simple accessors ----
  int32_t CurrentFrame() const { return currentFrame; }
  bool AutoSize() const { return (stretchMode & 8) != 0; }
  void AutoSize(bool newValue);
  int32_t FrameCount() const { return currentFrame == 0 || frames.empty() ? 0 : frames.ubound(); }
  void FrameCount(int32_t nrFrames) { (void)nrFrames; }  // accepted and ignored
  int32_t ActualWidth() const;
  int32_t ActualHeight() const;
  int32_t MinFrameDelay() const { return minFrameDelay; }
  void MinFrameDelay(int32_t Delay);
  int32_t Loops() const { return loopCount; }
  void Loops(int32_t Count);
  int32_t LoopsRemaining() const;
  int32_t DelayAnimation() const { return delayAnimation; }
  void DelayAnimation(int32_t Mode);
  int32_t SteppedDelay() const { return steppedDelay; }
  void SteppedDelay(int32_t newDelay);

  // ---- Pointer and enabled state ----
  host::props::PicturePtr MouseIcon() const { return UserControl::MouseIcon(); }
  void MouseIcon(host::props::PicturePtr MousePic);     // set by reference
  void MouseIconLet(host::props::PicturePtr MousePic);  // assign by value
  int32_t MousePointer() const { return UserControl::MousePointer(); }
  void MousePointer(int32_t Pointer);
  bool Enabled() const { return UserControl::Enabled(); }
  void Enabled(bool Enable);

  // ---- Picture export and palette access ----
  // The frame on show as a picture of its own: its size, its colours as they stand now,
  // its transparent colour, mirrored as the strip is. None when nothing is loaded.
  host::props::PicturePtr AnimatedGIF();
  // Frame k re-encoded from its band of the strip as a one-image GIF; none when it
  // cannot be (no such frame, no pixels, the loader refuses the stream).
  std::unique_ptr<host::picture::Picture> EncodeFrameGif(int32_t k);
  // FrameIndex 0 addresses the global table, 1..N the local table of that frame (none
  // when the frame uses the global one). Entries are 0x00RRGGBB. The result comes with
  // bounds 0..count - 1; the entries given are read from their own lower bound on.
  bool GetPalette(int32_t FrameIndex, Array1<uint32_t>& paletteEntries);
  bool SetPalette(int32_t FrameIndex, const Array1<uint32_t>& paletteEntries);
  bool CacheColorTables();
  bool RestoreColorTables(bool bReleaseCache);

  // ---- Sources: a file, a caller's array, a download ----
  // Each ends in LoadGifBytes. A source that cannot deliver a stream (a missing, empty or
  // unreadable file, an array without elements or of 3 or more dimensions, 2 GiB or more)
  // fails like a failed load: false, and the control is left empty.
  bool LoadAnimatedGIF_File(const std::string& FileName);
  bool LoadAnimatedGIF_Array(const host::props::VariantArray& Bytes);
  // Returns at once; the outcome arrives as RemoteLoadComplete or RemoteLoadFailure. A
  // download still in flight is cancelled: only the newest one is loaded.
  void LoadAnimatedGIF_Remote(const std::string& RemotePath);
  std::function<void(float gifWidth, float gifHeight, bool& Cancel)> RemoteLoadComplete;
  std::function<void()> RemoteLoadFailure;
  void OnAsyncReadProgress(host::forms::AsyncProperty& AsyncProp) override;
  void OnAsyncReadComplete(host::forms::AsyncProperty& AsyncProp) override;

 private:
  bool FailSource();
  void RaiseRemoteLoadFailure();
  // Counts the sources used, so that a download whose RemoteLoadComplete handler loaded
  // something else does not replace it afterwards.
  uint64_t sourceSerial_ = 0;

 public:
  // The host's run-mode flag; false when the host cannot answer.
  bool IsRunMode() const;

  // ---- State, in declared order ----
  uintptr_t callbackBlock = 0;
  int32_t offsetX = 0;
  int32_t offsetY = 0;
  int32_t backStyle = 0;
  int16_t minFrameDelay = 0;
  int16_t loopsRemaining = 0;
  int32_t playState = 0;
  int32_t stretchMode = 0;
  int32_t currentFrame = 0;
  int32_t delayAnimation = 0;
  int32_t mirrorStyle = 0;
  int32_t steppedDelay = 0;
  int16_t windowed = 0;
  FrameStrip frameStrip;
  Canvas canvas;
  // The screen group: cleared together at the start of every load.
  int32_t screenWidth = 0;
  int32_t screenHeight = 0;
  int32_t loopCount = 0;
  float scaleX = 0.0f;
  float scaleY = 0.0f;
  Array1<GifFrame> frames;
  int32_t colorTableCount = 0;
  std::vector<ColorTable> colorTables;
  std::vector<uint32_t> maskColorTable;
  Array1<ImageSpan> imageSpans;
  std::vector<uint8_t> readBuffer;
  Array1<uint8_t> oneFrameGif;
  std::vector<uint32_t> powersOfTwo;
  Array1<uint8_t> gifBytes;
  ColorTableStore cachedColorTables;
  uint32_t timerWindow = 0;
  int32_t timerId = 0;
  int32_t readPos = 0;

  // A 32-bit identity unique among live instances; timer ids derive from it.
  int32_t identity() const { return identity_; }

 private:
  struct TimerRoute;
  // loopsRemaining = loopCount. The remaining count is 16-bit: a count beyond it plays as
  // many passes as the field can hold, instead of failing the conversion half-way.
  void ReloadLoops();
  // Both raise FrameChanged: false when its handler destroyed the control.
  bool Rewind();
  bool RunAction(int32_t code);
  static void ReleaseSelected(host::gdi::HDC& hdc, host::gdi::HBITMAP& hBitmap, host::gdi::HBITMAP& hOldBitmap);
  // Frames the parser stored, whether or not anything is on show yet.
  int32_t StoredFrames() const { return frames.empty() ? 0 : frames.ubound(); }
  // The timer procedure handed to the loop: delivers expiries through the current route.
  host::loop::TimerProc RouteProc() const;
  void FinishDecode();
  // Decodes frames 2..N now when the delayed decode is still waiting, for members that
  // need them. False when a handler raised on the way destroyed the control.
  bool FinishPendingDecode();
  // False when the loader makes nothing of the frame.
  bool DecodeFrame(int32_t i);
  bool SubBlocksEndWithin(int32_t p, int32_t end) const;
  int32_t FrameInterval(int32_t frame) const;
  void LoadColorTable(const uint32_t* entries);
  // Palette access: the table a FrameIndex addresses, or none.
  ColorTable* AddressedTable(int32_t FrameIndex);
  // Colours changed under pixels the canvas already holds (SetPalette, RestoreColorTables):
  // the strip's loaded table is stale, and the next paint rebuilds the canvas from frame 1
  // up to the frame it draws. A cache of composited frames must be dropped on this call too.
  void ColorsChanged();
  bool canvasStale_ = false;

  void Repaint();
  bool RaiseFrameChanged(int32_t frameIndex, bool viaTimer);
  std::shared_ptr<TimerRoute> route_;
  using MouseEvent = std::function<void(int16_t&, int16_t&, float&, float&)>;
  void RaiseMouse(const MouseEvent& source, int button, int shift, float x, float y);

  // ---- Liveness: an event handler may destroy the control ----
  // Code that goes on after raising an event, or after a call that may raise one, takes
  // a Watch first and touches nothing of the instance once the watch reads false.
  class Watch {
   public:
    explicit Watch(std::shared_ptr<const bool> alive) : alive_(std::move(alive)) {}
    explicit operator bool() const { return *alive_; }

   private:
    std::shared_ptr<const bool> alive_;
  };
  Watch Watched() const { return Watch(alive_); }
  // Raises an event through a copy of its handler, so that a handler that destroys the
  // control does not free itself mid-call. False when the control did not survive it.
  template <typename... Params, typename... Args>
  bool Raise(const std::function<void(Params...)>& event, Args&&... args) {
    const auto handler = event;
    const Watch watch = Watched();
    if (handler) handler(std::forward<Args>(args)...);
    return bool(watch);
  }
  // Cleared when the instance goes away.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  // The part of the canvas drawn since it was last cleared (empty when right <= left);
  // elsewhere it is transparent black, and clearing it again would be needless.
  host::gdi::Rect canvasDrawn;
  int32_t identity_;
};

}  // namespace anigif
