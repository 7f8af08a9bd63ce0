// GifFrames: the parser, the frame decoder and the compositor of the player, run over a
// canvas of their own instead of a control's.
#include "anigif/frames/frames.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <new>

#include "anigif/decode/image_decoder.h"
#include "anigif/decode/stream_parser.h"
#include "anigif/render/compositor.h"
#include "host/files/files.h"
#include "host/gdi/gdi.h"

namespace anigif {

using namespace host::gdi;

namespace {

// The largest picture the player composes, as its control refuses larger ones.
constexpr int64_t kLargestScreen = 64'000'000;

bool StartsLikeGif(const uint8_t* b, size_t n) {
  if (n < 6) return false;
  std::string s(b, b + 6);
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s == "gif87a" || s == "gif89a";
}

bool StartsLikeGif(const std::vector<uint8_t>& b) { return StartsLikeGif(b.data(), b.size()); }

std::string Ending(StreamEnd end, int32_t frames) {
  const std::string after = frames == 0 ? "before its first frame" : "after frame " + std::to_string(frames);
  switch (end) {
    case StreamEnd::Trailer: return "";
    case StreamEnd::EndOfData: return "the data ends early, " + after;
    case StreamEnd::NotABlock: return "a byte that starts no block, " + after;
    case StreamEnd::ImageTooLarge: return "an image declares more pixels than its data could hold, " + after;
    case StreamEnd::TooManyFrames: return "more than 32767 frames: the rest are left out";
    case StreamEnd::NotAGif: return "not a GIF";
    case StreamEnd::NoColorTable: return "an image without any colour table, " + after;
    case StreamEnd::Stopped: return "the walk was stopped";
  }
  return "";
}

FrameRecord Record(const GifFrame& f, bool interlaced, const ParsedStream& p) {
  FrameRecord r;
  r.left = f.left;
  r.top = f.top;
  r.width = f.width;
  r.height = f.height;
  r.delayMs = f.delay;
  r.disposal = f.disposal;
  r.transparentIndex = f.transparentFlag ? f.transparentIndex : -1;
  r.interlaced = interlaced;
  // An image the parse stopped at may have no table at all.
  const size_t t = size_t(f.colorTable);
  r.colorCount = t < p.colorTables.size() ? int32_t(std::min<uint32_t>(p.colorTables[t][256], 256)) : 0;
  r.colorTable = r.colorCount > 0 ? f.colorTable : -1;
  return r;
}

void Release(HDC& dc, HBITMAP& bitmap, HBITMAP& old) {
  if (bitmap) {
    DeleteObject(SelectObject(dc, old));
    bitmap = old = nullptr;
  }
  if (dc) DeleteDC(dc);
  dc = nullptr;
}

}  // namespace

struct GifFrames::Impl {
  std::vector<uint8_t> bytes;  // the file; position p of the parse is bytes[p - 1]
  ParsedStream parsed;
  int32_t playable = 0;  // the frames the player would play: 0 when it refuses the stream
  int32_t count = 0;     // the frames read, those of a refused stream too
  std::string refusal;
  std::vector<FrameRecord> records;
  StreamRecord stream;
  // Compositing.
  Array1<GifFrame> frames;  // as drawn: each at offset 0 of the strip, its height as decoded
  CanvasChoice choice;
  Canvas canvas;
  Rect drawn{};
  FrameStrip strip;
  std::vector<uint32_t> maskTable = std::vector<uint32_t>(256, 0);
  int32_t loadedTable = -1;
  int32_t composed = 0;  // the canvas holds frames 1 .. composed, each disposed of
  int32_t inStrip = 0;   // the frame whose indices the strip holds
  std::vector<Decoded> decoded;

  ~Impl() {
    Release(strip.hdc, strip.hBitmap, strip.hOldBitmap);
    if (canvas.hMaskBitmap) DeleteObject(canvas.hMaskBitmap);
    canvas.hMaskBitmap = nullptr;
    Release(canvas.hdc, canvas.hBitmap, canvas.hOldBitmap);
  }
  void Parse();
  std::string Prepare();
  bool MakeBitmaps();
  bool Decode(int32_t k);
  void Step(int32_t k, uint8_t* rgba, std::ptrdiff_t stride);
  void Export(uint8_t* rgba, std::ptrdiff_t stride) const;
};

bool GifFrames::Impl::MakeBitmaps() {
  const int32_t W = parsed.screenWidth, H = parsed.screenHeight;
  // Frames the control would draw straight show through where they draw nothing: a
  // canvas with a mask gives the same.
  if (!CreateCanvasBitmaps(canvas, W, H, choice.canvas ? choice.mask : true)) return false;
  int32_t widest = 1, tallest = 1;
  for (int32_t i = 1; i <= count; ++i) {
    widest = std::max(widest, frames(i).width);
    tallest = std::max(tallest, frames(i).height);
  }
  BitmapInfoHeader h;
  h.biWidth = widest;
  h.biHeight = tallest;
  h.biBitCount = 8;
  h.biClrUsed = 256;
  strip.hdc = CreateCompatibleDC(nullptr);
  if (!strip.hdc) return false;
  void* bits = nullptr;
  strip.hBitmap = CreateDIBSection(nullptr, h, nullptr, 0, &bits);
  if (!strip.hBitmap) return false;
  strip.bits = static_cast<uint8_t*>(bits);
  strip.hOldBitmap = SelectObject(strip.hdc, strip.hBitmap);
  return true;
}

// Frame k's indices into the strip at its left edge. False when it gives no rows.
bool GifFrames::Impl::Decode(int32_t k) {
  GifFrame& f = frames(k);
  Decoded& d = decoded[size_t(k) - 1];
  if (inStrip == k) return d.rows > 0;
  if (f.width <= 0 || f.height <= 0) {
    d = {true, 0, false};
    return true;  // nothing to draw
  }
  if (d.known && d.rows == 0) return false;
  BitmapInfoHeader h;
  GetDIBits(strip.hdc, strip.hBitmap, 0, 0, nullptr, &h, 0);
  const std::ptrdiff_t stride = DibRowBytes(8, h.biWidth);
  uint8_t* top = strip.bits + std::ptrdiff_t(h.biHeight - 1) * stride;
  const int32_t rows = DecodeImageIndices(bytes, parsed.imageSpans(k), {top, -stride});
  inStrip = k;
  d.known = true;
  d.rows = rows;
  if (rows <= 0) return false;
  // Only the rows decoded before a fault are the frame's.
  f.height = std::min(records[size_t(k) - 1].height, rows);
  const int32_t colors = records[size_t(k) - 1].colorCount;
  for (int32_t y = 0; y < f.height && !d.indexBeyondTable; ++y) {
    const uint8_t* row = top - y * stride;
    d.indexBeyondTable = *std::max_element(row, row + f.width) >= colors;
  }
  return true;
}

// Frame k composed onto the canvas, copied out when asked, then disposed of.
void GifFrames::Impl::Step(int32_t k, uint8_t* rgba, std::ptrdiff_t stride) {
  composed = k;
  if (!Decode(k)) return;  // left out, as the player leaves it out
  const GifFrame& f = frames(k);
  Compositor c{canvas, drawn, parsed.screenWidth, parsed.screenHeight, strip.hdc, maskTable, loadedTable};
  std::vector<uint8_t> savedMask, savedImage;
  c.Prepare(k, f, savedMask, savedImage);
  if (f.width > 0 && f.height > 0) {
    ColorTable table = parsed.colorTables[size_t(f.colorTable)];
    c.Draw(canvas.hdc, f, table, false, {f.left, f.top, f.width, f.height});
  }
  if (rgba) Export(rgba, stride);
  if (f.disposal > 1) c.Dispose(f, savedMask, savedImage);
}

void GifFrames::Impl::Export(uint8_t* rgba, std::ptrdiff_t stride) const {
  const int32_t W = parsed.screenWidth, H = parsed.screenHeight;
  const size_t imageRow = size_t(DibRowBytes(24, W)), maskRow = size_t(DibRowBytes(1, W));
  for (int32_t y = 0; y < H; ++y) {
    const uint8_t* bgr = canvas.bits + size_t(H - 1 - y) * imageRow;
    const uint8_t* mask = canvas.maskBits ? canvas.maskBits + size_t(H - 1 - y) * maskRow : nullptr;
    uint8_t* out = rgba + y * stride;
    for (int32_t x = 0; x < W; ++x, out += 4, bgr += 3) {
      const bool clear = mask && ((mask[x >> 3] >> (7 - (x & 7))) & 1);
      out[0] = clear ? 0 : bgr[2];
      out[1] = clear ? 0 : bgr[1];
      out[2] = clear ? 0 : bgr[0];
      out[3] = clear ? 0 : 255;
    }
  }
}

GifFrames::GifFrames(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GifFrames::~GifFrames() = default;

std::unique_ptr<GifFrames> GifFrames::Open(std::vector<uint8_t> bytes, std::string* why) {
  std::unique_ptr<GifFrames> gif = Examine(std::move(bytes), why);
  if (!gif || gif->refusal().empty()) return gif;
  if (why) *why = gif->refusal();
  return nullptr;
}

std::unique_ptr<GifFrames> GifFrames::Examine(std::vector<uint8_t> bytes, std::string* why) {
  auto fail = [&](const std::string& reason) {
    if (why) *why = reason;
    return std::unique_ptr<GifFrames>();
  };
  if (bytes.empty()) return fail("empty, not a GIF");
  if (!StartsLikeGif(bytes)) return fail("not a GIF: it does not start with GIF87a or GIF89a");
  if (bytes.size() > size_t(INT32_MAX)) return fail("too large: streams of 2 GiB or more are not loaded");
  try {
    auto impl = std::make_unique<Impl>();
    impl->bytes = std::move(bytes);
    impl->Parse();
    impl->refusal = impl->Prepare();
    return std::unique_ptr<GifFrames>(new GifFrames(std::move(impl)));
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  }
}

void GifFrames::Impl::Parse() {
  // The parser reads positions from 1; the bytes stay where they are.
  Array1<uint8_t> view;
  view.assign(1, std::move(bytes));
  ParsedStream& p = parsed;
  playable = ParseGifStream(view, p);
  bytes = std::move(view.raw());
  const StreamFacts& facts = p.facts;
  // A stream the player refuses still shows the frames read before the walk gave up.
  count = facts.framesRead;
  StreamRecord& s = stream;
  s.signature = facts.signature;
  s.declaredWidth = facts.declaredWidth;
  s.declaredHeight = facts.declaredHeight;
  s.backgroundIndex = facts.backgroundIndex;
  s.aspect = facts.aspect;
  s.globalColors = (facts.screenPacked & 0x80) && !p.colorTables.empty() ? int32_t(p.colorTables[0][256]) : 0;
  s.localTables = p.colorTableCount;
  s.loopCount = p.loopCount;
  s.loopBlock = facts.loopExtension;
  s.comments = facts.comments;
  s.applications = facts.applications;
  s.otherExtensions.assign(facts.otherExtensions.begin(), facts.otherExtensions.end());
  s.complete = facts.end == StreamEnd::Trailer;
  s.ending = Ending(facts.end, count);
  records.resize(size_t(count));
  decoded.resize(size_t(count));
  for (int32_t i = 1; i <= count; ++i) {
    FrameRecord& r = records[size_t(i) - 1];
    r = Record(p.frames(i), facts.interlaced[size_t(i) - 1] != 0, p);
    r.offset = int64_t(p.imageSpans(i).start) - 1;
    r.dataBytes = facts.dataBytes[size_t(i) - 1];
  }
  // A length byte may have claimed more than the stream holds.
  s.endOffset = std::min<int64_t>(int64_t(facts.endPosition) - 1, int64_t(bytes.size()));
  if (facts.endImageAt != 0) {
    s.endsInImage = true;
    s.endImage = Record(facts.endImage, facts.endImageInterlaced, p);
    s.endImage.offset = int64_t(facts.endImageAt) - 1;
  }
}

// What the player refuses, refused here too; otherwise the canvas is made and the first
// frame decoded, as the player's load does. Returns why it is refused, or "".
std::string GifFrames::Impl::Prepare() {
  const ParsedStream& p = parsed;
  if (p.facts.end == StreamEnd::NoColorTable) return "damaged GIF: " + stream.ending;
  if (playable == 0) return "damaged GIF: no frame could be decoded";
  if (p.screenWidth <= 0 || p.screenHeight <= 0) return "damaged GIF: its frames cover no pixels";
  if (int64_t(p.screenWidth) * p.screenHeight > kLargestScreen)
    return "too large: its frames cover " + std::to_string(p.screenWidth) + "x" + std::to_string(p.screenHeight) +
           " pixels, more than 64 megapixels";
  frames = Array1<GifFrame>(1, std::vector<GifFrame>(p.frames.data(), p.frames.data() + count));
  for (int32_t i = 1; i <= count; ++i) frames(i).offset = 0;  // every frame is decoded at the strip's left edge
  choice = ChooseCanvas(frames, count, p.screenWidth, p.screenHeight);
  if (!MakeBitmaps()) return "out of memory";
  if (!Decode(1)) return "damaged GIF: no frame could be decoded";
  return "";
}

std::unique_ptr<GifFrames> GifFrames::OpenFile(const std::string& path, std::string* why) {
  // Judged on its first bytes before the rest is read: a large file that is not a GIF
  // costs a glance.
  const host::files::HeadCheck gif{6, [](const uint8_t* head, size_t n) { return StartsLikeGif(head, n); }};
  host::files::ReadResult file = host::files::ReadWholeFile(path, INT32_MAX, gif);
  if (!file.ok()) {
    std::string reason;
    std::error_code ec;
    switch (file.error) {
      case host::files::ReadError::NotFound:
        reason = std::filesystem::exists(path, ec) ? "cannot be opened" : "no such file";
        break;
      case host::files::ReadError::NotRegular:
        reason = std::filesystem::is_directory(path, ec) ? "is a directory, not a GIF file" : "not a regular file";
        break;
      case host::files::ReadError::Empty: reason = "empty file, not a GIF"; break;
      case host::files::ReadError::TooLarge: reason = "too large: files of 2 GiB or more are not loaded"; break;
      case host::files::ReadError::Unrecognized: reason = "not a GIF: it does not start with GIF87a or GIF89a"; break;
      default: reason = host::files::Describe(file.error);
    }
    if (why) *why = reason;
    return nullptr;
  }
  return Open(std::move(file.bytes), why);
}

int32_t GifFrames::width() const { return impl_->parsed.screenWidth; }
int32_t GifFrames::height() const { return impl_->parsed.screenHeight; }
int32_t GifFrames::frameCount() const { return impl_->count; }
const FrameRecord& GifFrames::frame(int32_t n) const { return impl_->records.at(size_t(n) - 1); }
const StreamRecord& GifFrames::stream() const { return impl_->stream; }
const std::string& GifFrames::refusal() const { return impl_->refusal; }

std::vector<uint32_t> GifFrames::colorTable(int32_t table) const {
  const auto& tables = impl_->parsed.colorTables;
  if (table < 0 || size_t(table) >= tables.size()) return {};
  const ColorTable& t = tables[size_t(table)];
  return std::vector<uint32_t>(t.begin(), t.begin() + std::min<uint32_t>(t[256], 256));
}

bool GifFrames::Composite(int32_t n, uint8_t* rgba, std::ptrdiff_t stride) {
  Impl& m = *impl_;
  if (n < 1 || n > m.count || !rgba || !m.refusal.empty()) return false;
  if (n <= m.composed) m.composed = 0;  // from frame 1 again, which clears what was drawn
  while (m.composed < n - 1) m.Step(m.composed + 1, nullptr, 0);
  if (!m.Decode(n)) {
    m.composed = n;
    return false;
  }
  m.Step(n, rgba, stride);
  return true;
}

GifFrames::Decoded GifFrames::decoded(int32_t n) const {
  if (n < 1 || n > impl_->count) return {};
  return impl_->decoded[size_t(n) - 1];
}

}  // namespace anigif
