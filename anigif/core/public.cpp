// The control's public members and its notifications from the component base: each hands
// over to the state, where the work is done.
#include "anigif/core/state.h"

namespace anigif {

// Each member below forwards to the state object s_. Getters with nothing to compute read its
// fields directly, and the component base answers Enabled, MouseIcon and MousePointer.
host::props::PicturePtr ucAniGIF::AnimatedGIF() { return s_->AnimatedGIF(); }
void ucAniGIF::AnimatedGIF(std::shared_ptr<const host::picture::Picture> aGif) { s_->AnimatedGIF(std::move(aGif)); }
int32_t ucAniGIF::CurrentFrame() const { return s_->currentFrame; }
// Reads the same bit 8 of stretchMode that State::AutoSize toggles.
bool ucAniGIF::AutoSize() const { return (s_->stretchMode & 8) != 0; }
void ucAniGIF::AutoSize(bool newValue) { s_->AutoSize(newValue); }
// The getter asks the component base; the setter goes through the state, whereas ReadProperties
// writes the base directly.
bool ucAniGIF::Enabled() const { return UserControl::Enabled(); }
void ucAniGIF::Enabled(bool Enable) { s_->Enabled(Enable); }
// Reads 0 until a frame is on show, even if the parser has already stored frames; after that it is
// frames.ubound().
int32_t ucAniGIF::FrameCount() const { return s_->currentFrame == 0 ? 0 : s_->StoredFrames(); }
// The value is discarded: the count follows only from the loaded stream.
void ucAniGIF::FrameCount(int32_t nrFrames) { (void)nrFrames; }
int32_t ucAniGIF::ActualWidth() const { return s_->ActualWidth(); }
int32_t ucAniGIF::ActualHeight() const { return s_->ActualHeight(); }
int32_t ucAniGIF::Stretch() const { return s_->Stretch(); }
// SharpScaling is absent from the Members catalogue. Both accessors touch the flag directly, with
// no PropertyChanged and no repaint; the flag is part of ShownKey, which the painting code
// compares.
bool ucAniGIF::SharpScaling() const { return s_->sharpScaling_; }
void ucAniGIF::SharpScaling(bool sharp) { s_->sharpScaling_ = sharp; }
void ucAniGIF::Stretch(int32_t newScale) { s_->Stretch(newScale); }
// The 16-bit field is widened; the setter keeps it within 10..32700.
int32_t ucAniGIF::MinFrameDelay() const { return s_->minFrameDelay; }
void ucAniGIF::MinFrameDelay(int32_t Delay) { s_->MinFrameDelay(Delay); }
int32_t ucAniGIF::Loops() const { return s_->loopCount; }
void ucAniGIF::Loops(int32_t Count) { s_->Loops(Count); }
int32_t ucAniGIF::LoopsRemaining() const { return s_->LoopsRemaining(); }
int32_t ucAniGIF::Mirrored() const { return s_->Mirrored(); }
void ucAniGIF::Mirrored(int32_t MirrorStyle) { s_->Mirrored(MirrorStyle); }
// The getter returns playState. The setter runs RunAction, which may raise FrameChanged, and its
// result is dropped.
int32_t ucAniGIF::Action() const { return s_->playState; }
void ucAniGIF::Action(int32_t Act) { s_->RunAction(Act); }
int32_t ucAniGIF::DelayAnimation() const { return s_->delayAnimation; }
void ucAniGIF::DelayAnimation(int32_t Mode) { s_->DelayAnimation(Mode); }
host::props::PicturePtr ucAniGIF::MouseIcon() const { return UserControl::MouseIcon(); }
// Two setters match the catalogue's "let, set" for MouseIcon; the getter asks the component base.
void ucAniGIF::MouseIcon(host::props::PicturePtr MousePic) { s_->MouseIcon(std::move(MousePic)); }
void ucAniGIF::MouseIconLet(host::props::PicturePtr MousePic) { s_->MouseIconLet(std::move(MousePic)); }
int32_t ucAniGIF::MousePointer() const { return UserControl::MousePointer(); }
void ucAniGIF::MousePointer(int32_t Pointer) { s_->MousePointer(Pointer); }
int32_t ucAniGIF::OffsetX() const { return s_->OffsetX(); }
void ucAniGIF::OffsetX(int32_t NewOffset) { s_->OffsetX(NewOffset); }
int32_t ucAniGIF::OffsetY() const { return s_->OffsetY(); }
void ucAniGIF::OffsetY(int32_t NewOffset) { s_->OffsetY(NewOffset); }
uint32_t ucAniGIF::BackColor() const { return s_->BackColor(); }
void ucAniGIF::BackColor(uint32_t Color) { s_->BackColor(Color); }
int32_t ucAniGIF::BackStyle() const { return s_->BackStyle(); }
void ucAniGIF::BackStyle(int32_t newStyle) { s_->BackStyle(newStyle); }
// Never negative, because both the setter and ReadProperties clamp it at 0.
int32_t ucAniGIF::SteppedDelay() const { return s_->steppedDelay; }
void ucAniGIF::SteppedDelay(int32_t newDelay) { s_->SteppedDelay(newDelay); }

bool ucAniGIF::LoadAnimatedGIF_File(const std::string& FileName) { return s_->LoadAnimatedGIF_File(FileName); }
void ucAniGIF::LoadAnimatedGIF_Remote(const std::string& RemotePath) { s_->LoadAnimatedGIF_Remote(RemotePath); }
bool ucAniGIF::LoadAnimatedGIF_Array(const host::props::VariantArray& Bytes) { return s_->LoadAnimatedGIF_Array(Bytes); }
// LoadAnimatedGIF_Bytes is absent from the catalogue; the vector is taken by value and moved on.
bool ucAniGIF::LoadAnimatedGIF_Bytes(std::vector<uint8_t> Bytes) { return s_->LoadAnimatedGIF_Bytes(std::move(Bytes)); }
// Moves the bytes and the finished walk out of Gif, so ParseGif takes preparsed_ in place of
// walking the stream again. Gif is left moved-from.
bool ucAniGIF::LoadAnimatedGIF_Parsed(ParsedGif Gif) {
  return s_->LoadAnimatedGIF_Parsed(std::move(Gif.bytes_), std::move(Gif.parsed_), Gif.count_);
}
// Fills the caller's array; per array1.h, a caller's array keeps the lower bound it was made with.
bool ucAniGIF::GetPalette(int32_t FrameIndex, Array1<uint32_t>& paletteEntries) {
  return s_->GetPalette(FrameIndex, paletteEntries);
}
bool ucAniGIF::SetPalette(int32_t FrameIndex, const Array1<uint32_t>& paletteEntries) {
  return s_->SetPalette(FrameIndex, paletteEntries);
}
bool ucAniGIF::CacheColorTables() { return s_->CacheColorTables(); }
bool ucAniGIF::RestoreColorTables(bool bReleaseCache) { return s_->RestoreColorTables(bReleaseCache); }

// The component base's notifications, forwarded unchanged to the state.
void ucAniGIF::Initialize() { s_->Initialize(); }
void ucAniGIF::Terminate() { s_->Terminate(); }
void ucAniGIF::OnClick() { s_->OnClick(); }
void ucAniGIF::OnMouseDown(int button, int shift, float x, float y) { s_->OnMouseDown(button, shift, x, y); }
void ucAniGIF::OnMouseUp(int button, int shift, float x, float y) { s_->OnMouseUp(button, shift, x, y); }
void ucAniGIF::OnMouseMove(int button, int shift, float x, float y) { s_->OnMouseMove(button, shift, x, y); }
void ucAniGIF::OnHitTest(int x, int y, int& hitResult) { s_->OnHitTest(x, y, hitResult); }
void ucAniGIF::OnPaint() { s_->OnPaint(); }
// Unlike OnPaint, this notification returns the state's answer to the base.
bool ucAniGIF::OnPaintOverColor(host::gdi::COLORREF beneath) { return s_->OnPaintOverColor(beneath); }
void ucAniGIF::OnResize() { s_->OnResize(); }
void ucAniGIF::OnShow() { s_->OnShow(); }
void ucAniGIF::OnHide() { s_->OnHide(); }
void ucAniGIF::ReadProperties(const host::props::PropertyStore& store) { s_->ReadProperties(store); }
void ucAniGIF::WriteProperties(host::props::PropertyStore& store) { s_->WriteProperties(store); }
void ucAniGIF::OnAsyncReadProgress(host::forms::AsyncProperty& AsyncProp) { s_->OnAsyncReadProgress(AsyncProp); }
void ucAniGIF::OnAsyncReadComplete(host::forms::AsyncProperty& AsyncProp) { s_->OnAsyncReadComplete(AsyncProp); }

}  // namespace anigif
