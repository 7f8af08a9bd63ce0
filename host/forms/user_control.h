// The component base of windowless user controls: what such a control asks of its
// container (run mode, colours, drawing surface, size, unit conversion, repaint,
// property-changed notices) and the notifications it receives.
//
// A host program uses a user control through its own type (ucAniGIF.h): register the
// type before building the form, list it in the design, and after form.load() take it
// with UserControlInstance<T>(form, name). Only a new kind of control derives from
// UserControl and overrides the notifications it needs (OnPaint, OnResize, mouse).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/error.h"
#include "host/forms/forms.h"
#include "host/net/downloader.h"

namespace host::forms {

constexpr int kScaleTwips = 1;
constexpr int kScalePixels = 3;
constexpr int kDrawSolid = 0;
constexpr int kDrawDot = 2;
constexpr int kHitResultHit = 3;

// The descriptor an asynchronous read's notices carry.
struct AsyncProperty {
  std::string PropertyName;
  std::string Target;
  int32_t StatusCode = net::kStatusConnecting;  // net::Status; 0 is the error status
  int64_t BytesRead = 0;
  int64_t BytesMax = -1;       // the announced length, -1 when unknown
  std::vector<uint8_t> Value;  // on completion: the bytes read, first index 0
  bool FromCache = false;      // completed with the copy kept for the address
  std::string Status;          // on error: what went wrong
  // On completion, with net::kReadCachedIfNetFails: keep() it when Value has proved
  // good, and it becomes the address's offline copy (see net::Notice::cacheOffer).
  std::shared_ptr<net::CacheOffer> CacheOffer;
};

class UserControl {
 public:
  UserControl() = default;
  // Cancels every read still in flight: a destroyed control gets no notice.
  virtual ~UserControl();
  UserControl(const UserControl&) = delete;
  UserControl& operator=(const UserControl&) = delete;

  // ---- Notifications ----
  virtual void Initialize() {}
  virtual void Terminate() {}
  virtual void ReadProperties(const props::PropertyStore&) {}
  virtual void WriteProperties(props::PropertyStore&) {}
  virtual void OnShow() {}
  virtual void OnHide() {}
  virtual void OnPaint() {}
  // Asked instead of OnPaint where nothing but the form's background, of this colour,
  // lies beneath the area to paint (the clip of hDC()), which the host has not filled:
  // a control that draws every pixel of that area, the colour wherever it leaves the
  // background showing, returns true. False (the default) leaves the area as it was,
  // and the host fills it and asks for OnPaint.
  virtual bool OnPaintOverColor(gdi::COLORREF) { return false; }
  virtual void OnResize() {}
  virtual void OnHitTest(int, int, int& hitResult) { hitResult = kHitResultHit; }
  virtual void OnMouseDown(int, int, float, float) {}
  virtual void OnMouseMove(int, int, float, float) {}
  virtual void OnMouseUp(int, int, float, float) {}
  virtual void OnClick() {}
  // Asynchronous reads, on the loop's thread. A progress notice with the error status
  // ends its read: no completion follows it.
  virtual void OnAsyncReadProgress(AsyncProperty&) {}
  virtual void OnAsyncReadComplete(AsyncProperty&) {}

  // ---- Facilities of the base ----
  // True in a running program; raises host::Error when the control is not sited.
  bool AmbientUserMode() const;
  uint32_t hWnd() const { return 0; }  // windowless
  uint32_t ContainerHwnd() const;
  int ScaleMode() const { return scaleMode_; }
  void ScaleMode(int mode) { scaleMode_ = mode; }
  int DrawStyle() const { return drawStyle_; }
  void DrawStyle(int style) { drawStyle_ = style; }
  uint32_t ForeColor() const { return foreColor_; }
  void ForeColor(uint32_t color);
  uint32_t BackColor() const { return backColor_; }
  // Raises host::Error 380 for a value that is not a colour or a known system colour.
  void BackColor(uint32_t color);
  int BackStyle() const { return backStyle_; }
  void BackStyle(int style) { backStyle_ = style; }
  bool Enabled() const { return enabled_; }
  void Enabled(bool on) { enabled_ = on; }
  int16_t MousePointer() const { return mousePointer_; }
  // 0..15 and 99 (custom); anything else raises host::Error 380.
  void MousePointer(int16_t pointer);
  props::PicturePtr MouseIcon() const { return mouseIcon_; }
  void MouseIcon(props::PicturePtr icon) { mouseIcon_ = std::move(icon); }

  // Drawing surface: size in the scale mode's units, and its device context.
  float ScaleWidth() const;
  float ScaleHeight() const;
  gdi::HDC hDC() const;
  // Repaints the control now.
  void Refresh();
  // Repaints only these areas of the control now (pixels, its own coordinates).
  void Refresh(const std::vector<gdi::Rect>& areas);
  // Tells the container that a persisted setting changed (its name); the notice goes to
  // the form's onPropertyChanged and is not kept.
  void PropertyChanged(const std::string& name);
  // Pixels to the container's units (twips).
  float ScaleXToContainer(float pixels) const;
  float ScaleYToContainer(float pixels) const;
  // Sizes the control, in twips.
  void Size(float widthTwips, float heightTwips);
  // The container's view of the control, in container units.
  float ExtenderWidth() const;
  float ExtenderHeight() const;
  void ExtenderWidth(float v);
  void ExtenderHeight(float v);
  loop::MessageLoop& Loop() const;
  display::Display& Screen() const;
  UserControlSite* Site() const { return site_; }

  // Starts reading `target` as a byte array under `propertyName`, through the process-wide
  // downloader; a read in flight under the same name is cancelled first, so only the
  // newest one reports. Throws host::Error when the read cannot start (an address of
  // another scheme, a control without a site).
  void AsyncRead(const std::string& target, const std::string& propertyName, uint32_t options = 0);
  // Ends the read under `propertyName`, if any; none of its notices arrives afterwards.
  void CancelAsyncRead(const std::string& propertyName);
  bool AsyncReadPending(const std::string& propertyName) const { return asyncReads_.count(propertyName) > 0; }

 private:
  friend class UserControlSite;
  UserControlSite* site_ = nullptr;
  int scaleMode_ = kScaleTwips;
  int drawStyle_ = kDrawSolid;
  uint32_t foreColor_ = 0x80000012, backColor_ = 0x8000000F;
  int backStyle_ = 1;
  bool enabled_ = true;
  int16_t mousePointer_ = 0;
  props::PicturePtr mouseIcon_;

  struct AsyncReadRecord {
    std::shared_ptr<net::Downloader> downloader;
    std::string target;
    uint64_t transfer = 0;
    uint64_t serial = 0;
  };
  void DeliverAsyncNotice(const std::string& propertyName, uint64_t serial, net::Notice& notice);
  std::map<std::string, AsyncReadRecord> asyncReads_;
  uint64_t asyncSerial_ = 0;
  // Notices hold this weakly: once the control is gone they find it expired.
  std::shared_ptr<char> asyncAlive_ = std::make_shared<char>();
};

// The instance in the form's user control `name`, as its type T. Raises host::Error when
// the form has no control by that name, or one that does not hold a T.
template <typename T>
T& UserControlInstance(Form& form, const std::string& name) {
  auto* site = dynamic_cast<UserControlSite*>(form.control(name));
  T* instance = site ? dynamic_cast<T*>(&site->instance()) : nullptr;
  if (!instance) throw Error(site ? kErrTypeMismatch : kErrNoSuchControl, "Form", "No user control of that type named " + name);
  return *instance;
}

}  // namespace host::forms
