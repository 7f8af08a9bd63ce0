// The sources besides the stored design: a file, a caller's array and a download. Each
// fills gifBytes (first byte at position 1) and calls LoadGifBytes.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "anigif/core/state.h"
#include "host/files/files.h"

namespace anigif {

namespace {

// gifBytes counts its positions in 32 bits.
constexpr int64_t kMaxStreamBytes = std::numeric_limits<int32_t>::max();

constexpr const char* kRemoteProperty = "remoteGIF";

// The shortest stream whose header can be judged: signature, screen size, and a little.
constexpr size_t kMinRemoteBytes = 15;

bool HasGifSignature(const uint8_t* b) {
  char sig[7] = {};
  for (int i = 0; i < 6; ++i) sig[i] = char(std::tolower(b[i]));
  return std::strcmp(sig, "gif89a") == 0 || std::strcmp(sig, "gif87a") == 0;
}

}  // namespace

// A source that has no stream to give leaves the control as a failed load does: empty
// and repainted. Loading whatever gifBytes still held would bring back an old stream.
bool ucAniGIF::State::FailSource() {
  gifBytes.erase();
  LoadGifBytes();
  return false;
}

bool ucAniGIF::State::LoadAnimatedGIF_File(const std::string& FileName) {
  ++sourceSerial_;
  host::files::ReadResult file;
  try {
    // A file that does not start as a GIF would fail the parser's first look: it is
    // turned down on its first six bytes rather than after reading up to 2 GiB.
    const host::files::HeadCheck gif{6, [](const uint8_t* head, size_t n) { return n >= 6 && HasGifSignature(head); }};
    file = host::files::ReadWholeFile(FileName, kMaxStreamBytes, gif);
  } catch (const std::bad_alloc&) {
    return FailSource();
  }
  if (!file.ok()) return FailSource();
  gifBytes.assign(1, std::move(file.bytes));
  return LoadGifBytes() != 0;
}

bool ucAniGIF::State::LoadAnimatedGIF_Array(const host::props::VariantArray& Bytes) {
  ++sourceSerial_;
  if (!Bytes.holdsArray() || Bytes.dimensions() < 1 || Bytes.dimensions() > 2) return FailSource();
  // The size is judged before anything is allocated or read.
  const uint64_t n = Bytes.byteSize();
  if (n == 0 || n > uint64_t(kMaxStreamBytes) || !Bytes.data()) return FailSource();
  std::vector<uint8_t> stream;
  try {
    stream.assign(Bytes.data(), Bytes.data() + n);
  } catch (const std::bad_alloc&) {
    return FailSource();
  }
  gifBytes.assign(1, std::move(stream));
  return LoadGifBytes() != 0;
}

bool ucAniGIF::State::LoadAnimatedGIF_Bytes(std::vector<uint8_t> Bytes) {
  ++sourceSerial_;
  if (Bytes.empty() || Bytes.size() > uint64_t(kMaxStreamBytes)) return FailSource();
  gifBytes.assign(1, std::move(Bytes));
  return LoadGifBytes() != 0;
}

bool ucAniGIF::State::LoadAnimatedGIF_Parsed(Array1<uint8_t> Bytes, ParsedStream Parsed, int32_t FrameCount) {
  ++sourceSerial_;
  if (FrameCount == 0 || Bytes.empty() || Bytes.raw().size() > uint64_t(kMaxStreamBytes)) return FailSource();
  gifBytes = std::move(Bytes);
  preparsed_ = std::move(Parsed);
  return LoadGifBytes() != 0;
}

void ucAniGIF::State::LoadAnimatedGIF_Remote(const std::string& RemotePath) {
  if (RemotePath.empty()) return;
  ++sourceSerial_;
  try {
    self.AsyncRead(RemotePath, kRemoteProperty, host::net::kReadCachedIfNetFails);
  } catch (...) {
    RaiseRemoteLoadFailure();
  }
}

void ucAniGIF::State::OnAsyncReadProgress(host::forms::AsyncProperty& AsyncProp) {
  if (AsyncProp.StatusCode != host::net::kStatusError) return;
  self.CancelAsyncRead(AsyncProp.PropertyName);
  RaiseRemoteLoadFailure();
}

//  offset  0      6        8         10
//          +------+--------+---------+---- ...
//          | GIF  | width  | height  | flags, background, aspect, ...
//          | 89a  | u16 LE | u16 LE  |
//          +------+--------+---------+---- ...
void ucAniGIF::State::OnAsyncReadComplete(host::forms::AsyncProperty& AsyncProp) {
  // Never read past what was delivered, whatever count the descriptor reports.
  const int64_t delivered = int64_t(AsyncProp.Value.size());
  const int64_t n = std::clamp<int64_t>(AsyncProp.BytesRead, 0, delivered);
  const uint8_t* b = AsyncProp.Value.data();
  if (n < int64_t(kMinRemoteBytes) || n > kMaxStreamBytes || !HasGifSignature(b)) {
    RaiseRemoteLoadFailure();
    return;
  }
  // The header is judged on the delivered bytes: gifBytes, which in design mode holds the
  // stored stream, stays untouched unless the download is loaded.
  const uint16_t widthPx = uint16_t(b[6] | b[7] << 8);
  const uint16_t heightPx = uint16_t(b[8] | b[9] << 8);
  float gifWidth = float(widthPx), gifHeight = float(heightPx);
  try {
    gifWidth = std::floor(self.ScaleXToContainer(float(widthPx)));
    gifHeight = std::floor(self.ScaleYToContainer(float(heightPx)));
  } catch (...) {
    // No container to convert for: the size stays in pixels.
  }
  const uint64_t serial = sourceSerial_;
  bool Cancel = false;
  // The handler may have destroyed the control, or loaded something else into it.
  if (!Raise(self.RemoteLoadComplete, gifWidth, gifHeight, Cancel) || Cancel || sourceSerial_ != serial) return;
  AsyncProp.Value.resize(size_t(n));
  gifBytes.assign(1, std::move(AsyncProp.Value));
  const Watch alive = Watched();  // the load may raise FrameChanged
  const int32_t loaded = LoadGifBytes();
  // Only a stream that loaded becomes the offline copy: a page answered with 200 by a
  // captive portal, or a damaged file, leaves the last one that played.
  if (loaded != 0 && AsyncProp.CacheOffer) AsyncProp.CacheOffer->keep();
  if (!alive) return;
  // A stream that looked like a GIF but did not load is a failed download too.
  if (loaded == 0) RaiseRemoteLoadFailure();
}

void ucAniGIF::State::RaiseRemoteLoadFailure() { Raise(self.RemoteLoadFailure); }

}  // namespace anigif
