// The LZW decoder and the picture loader against giflib: each comparison gives an empty
// string when both agree, else what differs first. The unit tests and the differential
// fuzzer share them.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "host/gdi/gdi.h"
#include "host/picture/gif_lzw.h"
#include "host/picture/picture.h"
#include "support/giflib_rows.h"

namespace test_support {

// Rows in a buffer of their own with a guard of canary bytes on both sides of each row;
// bottom-up (a negative stride) when asked.
struct GuardedRows {
  static constexpr int kGuard = 9;
  static constexpr uint8_t kCanary = 0xEE;
  int width, height;
  std::ptrdiff_t pitch;
  std::vector<uint8_t> memory;
  bool bottomUp;
  GuardedRows(int w, int h, bool bottomUpRows = false)
      : width(w), height(h), pitch(w + 2 * kGuard), memory(size_t(pitch) * size_t(std::max(h, 1)), kCanary),
        bottomUp(bottomUpRows) {}
  uint8_t* row(int y) { return memory.data() + (bottomUp ? height - 1 - y : y) * pitch + kGuard; }
  host::picture::IndexRows rows(bool interlaced) { return {row(0), bottomUp ? -pitch : pitch, width, height, interlaced}; }
  // The first byte written outside the rows; empty when there is none.
  std::string strayWrite() const {
    for (size_t i = 0; i < memory.size(); ++i) {
      const std::ptrdiff_t x = std::ptrdiff_t(i) % pitch - kGuard;
      if ((x < 0 || x >= width) && memory[i] != kCanary) return "a byte written at " + std::to_string(i) + ", outside the rows";
    }
    return {};
  }
};

// One image's data decoded by both, into top-down and bottom-up rows. giflib reads it in a
// stream of its own; with DataEnd::Terminator it is given the terminator that the end of
// the span stands for.
inline std::string DecodeDifference(const std::vector<uint8_t>& data, int width, int height, bool interlaced,
                                    host::picture::DataEnd end = host::picture::DataEnd::Cut) {
  std::vector<uint8_t> forGiflib = data;
  if (end == host::picture::DataEnd::Terminator && data.size() > 1) {
    size_t q = 1;
    while (q < data.size() && data[q] != 0) q += size_t(data[q]) + 1;
    if (q == data.size()) forGiflib.push_back(0);
  }
  const auto want = GiflibFirstImage(StreamAround(forGiflib, width, height, interlaced));
  for (bool bottomUp : {false, true}) {
    const std::string rows = bottomUp ? "bottom-up rows: " : "top-down rows: ";
    GuardedRows c(width, height, bottomUp);
    const auto have = host::picture::GifLzwDecoder::ForThisThread().Decode(data, c.rows(interlaced), end);
    if (auto stray = c.strayWrite(); !stray.empty()) return rows + stray;
    const int sent = want ? want->rowsSent : 0;
    if (have.rowsSent != sent)
      return rows + "have " + std::to_string(have.rowsSent) + " rows sent, want " + std::to_string(sent);
    if (have.complete != (want && want->complete)) return rows + (have.complete ? "complete, want not" : "not complete");
    if (have.completeRows != host::picture::RowsFromTop(height, interlaced, sent)) return rows + "complete rows";
    for (int k = 0; k < sent; ++k) {
      const int y = want->order[size_t(k)];
      for (int x = 0; x < width; ++x)
        if (c.row(y)[x] != want->sent[size_t(k)][size_t(x)])
          return rows + "index at " + std::to_string(x) + "," + std::to_string(y) + ": have " +
                 std::to_string(c.row(y)[x]) + ", want " + std::to_string(want->sent[size_t(k)][size_t(x)]);
    }
  }
  return {};
}

// A whole stream's picture (its first image) from LoadPicture, whole and with the rows
// decoded before a fault, against giflib's: whether there is one, how many rows it holds,
// its transparent index, and the colour of every pixel of those rows. Streams whose
// screen or image passes `maxPixels` are taken as agreeing.
inline std::string PictureDifference(const std::vector<uint8_t>& bytes, int64_t maxPixels = int64_t{1} << 22) {
  using namespace host::gdi;
  // LoadPicture takes for a GIF what starts "GIF8" (giflib looks at "GIF" alone); other
  // bytes are another format's, or none.
  if (bytes.size() < 6 || std::memcmp(bytes.data(), "GIF8", 4) != 0) return {};
  const int screenW = bytes.size() >= 10 ? bytes[6] | bytes[7] << 8 : 0;
  const int screenH = bytes.size() >= 10 ? bytes[8] | bytes[9] << 8 : 0;
  if (int64_t(screenW) * screenH > maxPixels) return {};
  const auto want = GiflibFirstImage(bytes);
  // The picture is the screen grown to hold the image.
  if (want && int64_t(std::max(screenW, want->left + want->width)) * std::max(screenH, want->top + want->height) > maxPixels)
    return {};
  const int rows = want ? host::picture::RowsFromTop(want->height, want->interlaced, want->rowsSent) : 0;
  const bool whole = host::picture::LoadPicture(bytes) != nullptr;
  if (whole != (want && want->complete)) return whole ? "a picture, want none" : "no picture, want one";
  const auto kept = host::picture::LoadPicture(bytes, 96, host::picture::Damaged::KeepDecodedRows);
  if ((kept != nullptr) != (rows > 0)) return kept ? "a damaged picture kept, want none" : "no damaged picture kept";
  if (!kept) return {};
  if (kept->completeRows() != (want->complete ? kept->heightPx() : want->top + rows)) return "complete rows";
  if (kept->transparentIndex() != want->transparent) return "transparent index";
  // The rows it holds, as colours through its own table; transparent pixels show what
  // was beneath (0xEFEFEF).
  BitmapInfoHeader h;
  h.biWidth = kept->widthPx();
  h.biHeight = -kept->heightPx();
  h.biBitCount = 32;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP surface = CreateDIBSection(dc, h, nullptr, 0, &bits);
  HBITMAP old = SelectObject(dc, surface);
  const int64_t stride = int64_t(kept->widthPx()) * 4;
  std::memset(bits, 0xEF, size_t(stride) * size_t(kept->heightPx()));
  kept->Draw(dc, 0, 0);
  std::string difference;
  for (int y = 0; y < rows && difference.empty(); ++y)
    for (int x = 0; x < want->width; ++x) {
      const int index = want->sent[size_t(host::picture::RowOrder(want->height, want->interlaced, y))][size_t(x)];
      const uint32_t color = index == want->transparent ? 0xEFEFEF
                             : want->colors.empty()     ? uint32_t(index) * 0x010101
                             : index < int(want->colors.size()) ? want->colors[size_t(index)]
                                                                : 0;
      uint32_t have = 0;
      std::memcpy(&have, static_cast<uint8_t*>(bits) + (want->top + y) * stride + (want->left + x) * 4, 4);
      if ((have & 0xFFFFFF) != color) {
        difference = "colour at " + std::to_string(x) + "," + std::to_string(y) + " of the image";
        break;
      }
    }
  SelectObject(dc, old);
  DeleteObject(surface);
  DeleteDC(dc);
  return difference;
}

}  // namespace test_support
