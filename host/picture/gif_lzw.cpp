#include "host/picture/gif_lzw.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace host::picture {

static_assert(std::endian::native == std::endian::little, "codes and strings are read and written as little-endian words");

namespace {

constexpr int kMaxCode = 4095;  // codes are at most 12 bits wide
// No code: a table entry not defined yet, or no code before this one. Its value matters:
// where giflib takes the first index of an undefined code's string, it gets this value,
// and its low byte (2) becomes an index.
constexpr int kNoCode = 4098;
// giflib traces a string into a stack of this many indices and gives up on a longer one.
constexpr int kStackLimit = 4095;

constexpr int kPassStart[4] = {0, 4, 2, 1};
constexpr int kPassStep[4] = {8, 8, 4, 2};

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

inline void Store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// Copies n bytes without writing past them; for the few bytes at a row's end, where a
// call to memcpy costs more than the copy.
inline void CopyExact(uint8_t* dst, const uint8_t* src, int n) {
  if (n >= 16) {
    std::memcpy(dst, src, size_t(n));
  } else if (n >= 8) {
    const uint64_t head = Load64(src), tail = Load64(src + n - 8);
    Store64(dst, head);
    Store64(dst + n - 8, tail);
  } else if (n >= 4) {
    uint32_t head, tail;
    std::memcpy(&head, src, 4);
    std::memcpy(&tail, src + n - 4, 4);
    std::memcpy(dst, &head, 4);
    std::memcpy(dst + n - 4, &tail, 4);
  } else {
    for (int i = 0; i < n; ++i) dst[i] = src[i];
  }
}

}  // namespace

// The string table. Each code's string is kept twice:
// - as giflib keeps it (the code before it and its last index), which is what decides
//   every string of damaged data;
// - for writing: the string's last 1-8 indices in one word, and the entry whose string is
//   everything before them (a multiple of 8 indices long), so that a string is written a
//   word at a time, from its end. Only a string that giflib's own tracing would give in
//   full is kept this way ("clean"); len 0 marks any other, which is traced as giflib does.
struct GifLzwDecoder::Tables {
  struct Entry {
    uint64_t tail;   // the last ((len - 1) % 8) + 1 indices, the bytes above them zero
    uint16_t link;   // the entry holding the 8 indices before the tail
    uint16_t len;    // 0: not clean
    uint8_t first;   // the string's first index
  };
  Entry entry[kMaxCode + 1];
  uint16_t prefix[kMaxCode + 1];
  uint8_t suffix[kMaxCode + 1];
  // A string traced index by index, or written across a row's end; 8 bytes of slack for
  // the word stores.
  uint8_t scratch[kMaxCode + 1 + 16];
  // Where the rows the destination does not hold are written.
  uint8_t spareRow[65535 + 16];
};

// One image's decode: the bits of the data, the table's state and the row being written.
struct GifLzwDecoder::Run {
  Run(Tables& tables, std::span<const uint8_t> data, const IndexRows& out, DataEnd end)
      : t(tables),
        p(data.data() + 1),
        blockEnd(p),
        dataEnd(data.data() + data.size()),
        endIsTerminator(end == DataEnd::Terminator),
        row0(out.row0),
        stride(out.stride),
        width(out.width),
        height(out.height),
        interlaced(out.interlaced),
        held(out.rowsHeld < 0 ? out.height : std::min(out.rowsHeld, out.height)),
        row(held > 0 ? out.row0 : t.spareRow),
        clear(1 << data[0]),
        endCode(clear + 1) {
    Reset();
    // Literal codes read as clean entries below the clear code.
    for (int c = 0; c < clear; ++c) t.entry[c] = {uint64_t(c), 0, 1, uint8_t(c)};
  }

  Tables& t;

  // ---- Input: the data sub-blocks as one stream of bits, least significant first ----
  const uint8_t* p;          // next byte of the current sub-block
  const uint8_t* blockEnd;   // end of the current sub-block: the next length byte
  const uint8_t* const dataEnd;
  const uint8_t* terminatorEnd = nullptr;
  const bool endIsTerminator;
  enum class Blocks { Open, Terminated, Broken } blocks = Blocks::Open;
  uint64_t bits = 0;
  int bitCount = 0;

  // Moves to the next sub-block when one follows, whole.
  bool NextBlock() {
    if (blocks != Blocks::Open) return false;
    if (blockEnd == dataEnd) {
      blocks = endIsTerminator ? Blocks::Terminated : Blocks::Broken;
      terminatorEnd = dataEnd;
      return false;
    }
    const size_t n = *blockEnd;
    if (n == 0) {
      blocks = Blocks::Terminated;
      terminatorEnd = blockEnd + 1;
      return false;
    }
    // A sub-block that claims more than follows gives none of its bytes.
    if (n > size_t(dataEnd - blockEnd - 1)) {
      blocks = Blocks::Broken;
      return false;
    }
    p = blockEnd + 1;
    blockEnd = p + n;
    return true;
  }

  void Refill() {
    if (blockEnd - p >= 8) {
      bits |= Load64(p) << bitCount;
      const int take = (63 - bitCount) >> 3;
      p += take;
      bitCount += take * 8;
      return;
    }
    while (bitCount <= 56) {
      if (p == blockEnd && !NextBlock()) return;
      bits |= uint64_t(*p++) << bitCount;
      bitCount += 8;
    }
  }

  // ---- Output: the row being written ----
  uint8_t* const row0;
  const std::ptrdiff_t stride;
  const int width, height;
  const bool interlaced;
  const int held;
  uint8_t* row;
  int x = 0, y = 0, pass = 0, sent = 0;

  // The row in hand is complete; false when it was the image's last.
  bool NextRow() {
    if (++sent == height) return false;
    if (!interlaced) {
      ++y;
    } else {
      y += kPassStep[pass];
      while (y >= height) {
        ++pass;
        y = kPassStart[pass];
      }
    }
    row = y < held ? row0 + y * stride : t.spareRow;
    x = 0;
    return true;
  }

  // Writes n indices from the current position on, across row ends; false once the image
  // is full (the rest of the string falls outside it).
  bool WriteAcross(const uint8_t* s, int n) {
    while (n > 0) {
      const int take = std::min(n, width - x);
      CopyExact(row + x, s, take);
      s += take;
      n -= take;
      x += take;
      if (x == width && !NextRow()) return false;
    }
    return true;
  }

  // ---- The table, in giflib's terms ----
  const int clear, endCode;
  int running = 0;      // giflib's running code: 2 more than the entry the next code defines
  int codeWidth = 0;    // bits per code
  int widthLimit = 0;   // the running code past which codes grow a bit
  int lastDefined = 0;  // entries above the end code up to this one are defined
  int last = kNoCode;
  bool lastClean = false;

  bool Defined(int code) const { return code > endCode && code <= lastDefined; }
  int PrefixOf(int code) const { return Defined(code) ? t.prefix[code] : kNoCode; }

  void Reset() {
    running = endCode + 1;
    codeWidth = std::countr_zero(unsigned(clear)) + 1;
    widthLimit = 1 << codeWidth;
    lastDefined = endCode;
    last = kNoCode;
    lastClean = false;
  }

  // giflib's first index of a code's string: the prefix chain followed down to a literal,
  // for at most as many steps as there are codes.
  int FirstIndex(int code) const {
    for (int i = 0; code > clear && i++ <= kMaxCode;) {
      if (code > kMaxCode) return kNoCode;
      code = PrefixOf(code);
    }
    return code;
  }

  // Defines the entry `running - 2` as `last`'s string and one more index.
  void Define(int next, uint8_t index) {
    t.prefix[next] = uint16_t(last);
    t.suffix[next] = index;
    lastDefined = next;
    Tables::Entry& e = t.entry[next];
    if (!lastClean) {
      e.len = 0;
      return;
    }
    const Tables::Entry& before = t.entry[last];
    const int inTail = ((before.len - 1) & 7) + 1;
    if (inTail < 8) {
      e.tail = before.tail | uint64_t(index) << (8 * inTail);
      e.link = before.link;
    } else {
      e.tail = index;
      e.link = uint16_t(last);
    }
    e.len = uint16_t(before.len + 1);
    e.first = before.first;
  }

  // Writes a clean code's string; false once the image is full.
  bool WriteClean(int code) {
    const Tables::Entry* e = &t.entry[code];
    const int len = e->len;
    if (x + (len | 7) < width) {
      // The last word store may run up to 7 bytes past the string, into indices that
      // the codes after it write; the string ends before the row does.
      uint8_t* dst = row + x;
      int at = (len - 1) & ~7;
      Store64(dst + at, e->tail);
      while (at > 0) {
        at -= 8;
        e = &t.entry[e->link];
        Store64(dst + at, e->tail);
      }
      x += len;
      return true;
    }
    // Near the row's end: the string is put together apart, then spread over the rows.
    uint8_t* s = t.scratch;
    int at = (len - 1) & ~7;
    Store64(s + at, e->tail);
    while (at > 0) {
      at -= 8;
      e = &t.entry[e->link];
      Store64(s + at, e->tail);
    }
    return WriteAcross(s, len);
  }

  // giflib's tracing of a code that is not clean, index by index into the scratch stack
  // (last index first). Gives the string's length, or 0 where giflib reports the image
  // defective.
  int Trace(int code) {
    uint8_t* stack = t.scratch;
    int n = 0, at = code;
    if (!Defined(code)) {
      const int next = running - 2;
      stack[n++] = uint8_t(code == next ? FirstIndex(last) : FirstIndex(code));
      at = last;
    }
    while (n < kStackLimit && at > clear && at <= kMaxCode) {
      stack[n++] = t.suffix[at];
      at = PrefixOf(at);
    }
    if (n >= kStackLimit || at > kMaxCode) return 0;
    stack[n++] = uint8_t(at);
    std::reverse(stack, stack + n);
    return n;
  }

  enum class Step { Go, Full, Fault };

  // One code after the clear and end codes are dealt with.
  Step Code(int code) {
    const int next = running - 2;
    const bool defines = last != kNoCode && next > lastDefined;
    if (code <= lastDefined && t.entry[code].len != 0) {
      // A literal or a clean string (literals are clean entries below the clear code).
      if (defines) Define(next, t.entry[code].first);
      last = code;
      lastClean = true;
      return WriteClean(code) ? Step::Go : Step::Full;
    }
    if (code > lastDefined && lastClean) {
      // Not defined yet: the entry this code defines (last's string and its own first
      // index), or any code past it, which giflib reads as last's string and index 2.
      Define(next, code == next ? t.entry[last].first : uint8_t(kNoCode));
      last = code;
      lastClean = code == next;
      return WriteClean(next) ? Step::Go : Step::Full;
    }
    const int n = Trace(code);
    if (n == 0) return Step::Fault;
    if (defines) {
      // As giflib does: the prefix first, then the index taken through it.
      t.prefix[next] = uint16_t(last);
      lastDefined = next;
      const int first = code == next ? FirstIndex(last) : FirstIndex(code);
      Define(next, uint8_t(first));
    }
    last = code;
    lastClean = false;
    return WriteAcross(t.scratch, n) ? Step::Go : Step::Full;
  }
};

GifLzwDecoder::GifLzwDecoder() : tables_(std::make_unique<Tables>()) {}
GifLzwDecoder::~GifLzwDecoder() = default;

GifLzwDecoder& GifLzwDecoder::ForThisThread() {
  thread_local GifLzwDecoder decoder;
  return decoder;
}

LzwOutcome GifLzwDecoder::Decode(std::span<const uint8_t> data, const IndexRows& out, DataEnd end) {
  LzwOutcome result;
  if (out.width <= 0 || out.height <= 0 || data.empty() || data[0] > 8) return result;
  Run r(*tables_, data, out, end);
  bool full = false;
  for (;;) {
    if (r.bitCount < r.codeWidth) {
      r.Refill();
      if (r.bitCount < r.codeWidth) break;  // the data ran out
    }
    const int code = int(r.bits & ((uint64_t(1) << r.codeWidth) - 1));
    r.bits >>= r.codeWidth;
    r.bitCount -= r.codeWidth;
    // Every code read, the clear and end codes too, moves the running code on (up to
    // 2 past the last entry); the width grows with it up to 12 bits.
    if (r.running <= kMaxCode + 1 && ++r.running > r.widthLimit && r.codeWidth < 12) {
      r.widthLimit <<= 1;
      ++r.codeWidth;
    }
    if (code == r.clear) {
      r.Reset();
      continue;
    }
    if (code == r.endCode) break;
    const Run::Step step = r.Code(code);
    if (step == Run::Step::Fault) break;
    if (step == Run::Step::Full) {
      full = true;
      break;
    }
  }
  result.rowsSent = r.sent;
  if (full) {
    // The codes after the last pixel do not matter; the sub-blocks after them do.
    while (r.NextBlock()) {
    }
    if (r.blocks == Run::Blocks::Terminated) {
      result.complete = true;
      result.end = size_t(r.terminatorEnd - data.data());
    } else {
      result.rowsSent = out.height - 1;
    }
  }
  result.completeRows = RowsFromTop(out.height, out.interlaced, result.rowsSent);
  return result;
}

int RowOrder(int height, bool interlaced, int y) {
  if (!interlaced) return y;
  // Rows in passes 1 to 3, each ahead of the next.
  const int one = (height + 7) / 8, two = (height + 3) / 8, three = (height + 1) / 4;
  if (y % 8 == 0) return y / 8;
  if (y % 8 == 4) return one + y / 8;
  if (y % 4 == 2) return one + two + y / 4;
  return one + two + three + y / 2;
}

int RowsFromTop(int height, bool interlaced, int sent) {
  if (sent >= height) return height;
  if (!interlaced) return std::max(sent, 0);
  int y = 0;
  while (y < height && RowOrder(height, true, y) < sent) ++y;
  return y;
}

void FillRowsNotSent(const IndexRows& out, int sent, uint8_t value) {
  const int held = out.rowsHeld < 0 ? out.height : std::min(out.rowsHeld, out.height);
  for (int y = 0; y < held; ++y)
    if (RowOrder(out.height, out.interlaced, y) >= sent) std::memset(out.row0 + y * out.stride, value, size_t(out.width));
}

}  // namespace host::picture
