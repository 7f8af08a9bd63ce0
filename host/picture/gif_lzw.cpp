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

// The string table. Each entry keeps its string twice:
// - as giflib keeps it (the code before it and its last index), which is what decides
//   every string of damaged data;
// - for writing: the string's last 1-8 indices in one word, and the entry whose string is
//   everything before them (a multiple of 8 indices long), so that a string is written a
//   word at a time, from its end. Only a string that giflib's own tracing would give in
//   full is kept this way ("clean"); len 0 marks any other, which is traced as giflib
//   does, and the clear and end codes.
struct GifLzwDecoder::Tables {
  struct Entry {
    uint64_t tail;    // the last ((len - 1) % 8) + 1 indices, the bytes above them zero
    uint16_t link;    // the entry holding the 8 indices before the tail
    uint16_t len;     // 0: not clean
    uint16_t prefix;  // giflib's: the code this entry's string extends
    uint8_t first;    // the string's first index
    uint8_t suffix;   // giflib's: the index it adds
  };
  static_assert(sizeof(Entry) == 16);
  Entry entry[kMaxCode + 1];
  // A string traced index by index, or written across a row's end; 8 bytes of slack for
  // the word stores.
  uint8_t scratch[kMaxCode + 1 + 16];
  // Where the rows the destination does not hold are written.
  uint8_t spareRow[65535 + 16];
};

// One image's decode: the bits of the data, the table's state and the row being written.
struct GifLzwDecoder::Run {
  using Entry = Tables::Entry;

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
    // Literal codes read as clean entries below the clear code; the clear and end codes
    // are never clean.
    for (int c = 0; c < clear; ++c) t.entry[c] = {uint64_t(c), 0, 1, uint16_t(kNoCode), uint8_t(c), uint8_t(c)};
    t.entry[clear].len = t.entry[endCode].len = 0;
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

  // A clean string, one word at a time from its end. The last word store may run up to 7
  // bytes past the string, into indices that the codes after it write.
  void WriteWords(uint8_t* dst, const Entry* e) const {
    int at = (e->len - 1) & ~7;
    Store64(dst + at, e->tail);
    while (at > 0) {
      at -= 8;
      e = &t.entry[e->link];
      Store64(dst + at, e->tail);
    }
  }

  // Writes a clean string; false once the image is full.
  bool Write(const Entry& e) {
    if (x + (e.len | 7) < width) {  // the words and the string end before the row does
      WriteWords(row + x, &e);
      x += e.len;
      return true;
    }
    WriteWords(t.scratch, &e);
    return WriteAcross(t.scratch, e.len);
  }

  // ---- The table, in giflib's terms ----
  const int clear, endCode;
  int running = 0;      // giflib's running code: 2 more than the entry the last code defined
  int codeWidth = 0;    // bits per code
  uint64_t mask = 0;    // the low codeWidth bits
  int adjustAt = 0;     // the running code at which the width grows (2 past 1 << codeWidth), or it stops
  int lastDefined = 0;  // entries above the end code up to this one are defined; -1 before the first code
  int next = 0;         // the entry the next code defines; past kMaxCode, none
  int last = kNoCode;   // the code before this one
  bool lastClean = false;
  Entry prev{};         // last's entry while it is clean
  // Codes up to this one are the clean strings the loop writes itself, after a clean code:
  // lastDefined then, else -1.
  int fastLimit = -1;

  bool Defined(int code) const { return code > endCode && code <= lastDefined; }
  int PrefixOf(int code) const { return Defined(code) ? t.entry[code].prefix : kNoCode; }

  void Reset() {
    running = endCode + 1;
    codeWidth = std::countr_zero(unsigned(clear)) + 1;
    mask = (uint64_t(1) << codeWidth) - 1;
    adjustAt = (1 << codeWidth) + 1;
    lastDefined = -1;
    next = kMaxCode + 1;
    last = kNoCode;
    lastClean = false;
    fastLimit = -1;
  }

  // Defines entry `next` as last's string and one more index, last being clean.
  void DefineClean(uint8_t index) {
    Entry& d = t.entry[next];
    const int inTail = ((prev.len - 1) & 7) + 1;
    if (inTail < 8) {
      d.tail = prev.tail | uint64_t(index) << (8 * inTail);
      d.link = prev.link;
    } else {
      d.tail = index;
      d.link = uint16_t(last);
    }
    d.len = uint16_t(prev.len + 1);
    d.prefix = uint16_t(last);
    d.first = prev.first;
    d.suffix = index;
    lastDefined = next++;
  }

  void Define(uint8_t index) {
    if (lastClean) return DefineClean(index);
    Entry& d = t.entry[next];
    d.len = 0;
    d.prefix = uint16_t(last);
    d.suffix = index;
    lastDefined = next++;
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

  // giflib's tracing of a code that is not clean, index by index into the scratch stack
  // (last index first). Gives the string's length, or 0 where giflib reports the image
  // defective.
  int Trace(int code) {
    uint8_t* stack = t.scratch;
    int n = 0, at = code;
    if (!Defined(code)) {
      stack[n++] = uint8_t(code == running - 2 ? FirstIndex(last) : FirstIndex(code));
      at = last;
    }
    while (n < kStackLimit && at > clear && at <= kMaxCode) {
      stack[n++] = t.entry[at].suffix;
      at = PrefixOf(at);
    }
    if (n >= kStackLimit || at > kMaxCode) return 0;
    stack[n++] = uint8_t(at);
    std::reverse(stack, stack + n);
    return n;
  }

  enum class Step { Go, Full, Fault };

  // Every code that is not a clean string after a clean one.
  Step Slow(int code) {
    Step step = Step::Go;
    if (code == clear) {
      Reset();
      return Step::Go;
    }
    if (code == endCode) return Step::Fault;
    if (lastDefined < 0) {
      // The first code after a clear: a literal, which defines nothing.
      if (code >= clear) return Step::Fault;
      lastDefined = endCode;
      next = endCode + 1;
      prev = t.entry[code];
      step = Write(prev) ? Step::Go : Step::Full;
      lastClean = true;
    } else if (code <= lastDefined && t.entry[code].len != 0) {
      // A clean string after one that is not.
      const Entry e = t.entry[code];
      if (next <= kMaxCode) Define(e.first);
      prev = e;
      step = Write(e) ? Step::Go : Step::Full;
      lastClean = true;
    } else if (code > lastDefined && lastClean) {
      // Not defined yet: the entry this code defines (last's string and its own first
      // index), or any code past it, which giflib reads as last's string and index 2.
      const bool self = code == next;
      DefineClean(self ? prev.first : uint8_t(kNoCode));
      const Entry& e = t.entry[lastDefined];
      step = Write(e) ? Step::Go : Step::Full;
      prev = e;
      lastClean = self;
    } else {
      const int n = Trace(code);
      if (n == 0) return Step::Fault;
      if (next <= kMaxCode) {
        // As giflib does: the prefix first, then the first index taken through it.
        const int defining = next;
        t.entry[defining].prefix = uint16_t(last);
        lastDefined = defining;
        const int first = code == defining ? FirstIndex(last) : FirstIndex(code);
        Define(uint8_t(first));
      }
      step = WriteAcross(t.scratch, n) ? Step::Go : Step::Full;
      lastClean = false;
    }
    last = code;
    fastLimit = lastClean ? lastDefined : -1;
    return step;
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
  Tables::Entry* const entry = tables_->entry;
  // What every code touches lives in locals of the loop, few enough for the registers
  // (the run's fields would be read again after each store into the rows); the run gets
  // them back around the rarer steps that it takes itself. After a clean code the entry
  // the next code defines is fastLimit + 1 (none past 4095), and giflib's running code is
  // r.adjustAt - toAdjust.
  const uint8_t* p = r.p;
  const uint8_t* blockEnd = r.blockEnd;
  uint64_t bits = 0, mask = r.mask;
  int bitCount = 0, codeWidth = r.codeWidth, toAdjust = r.adjustAt - r.running;
  int fastLimit = r.fastLimit, last = r.last;
  uint8_t* dst = r.row;              // where the next index goes
  uint8_t* rowEnd = r.row + r.width;
  auto save = [&] {
    r.p = p;
    r.blockEnd = blockEnd;
    r.bits = bits;
    r.bitCount = bitCount;
    r.codeWidth = codeWidth;
    r.mask = mask;
    r.running = r.adjustAt - toAdjust;
    if (fastLimit >= 0) {
      r.lastDefined = fastLimit;
      r.next = fastLimit + 1;
      r.prev = entry[last];
    }
    r.fastLimit = fastLimit;
    r.last = last;
    r.row = rowEnd - r.width;
    r.x = int(dst - r.row);
  };
  auto load = [&] {
    p = r.p;
    blockEnd = r.blockEnd;
    bits = r.bits;
    bitCount = r.bitCount;
    codeWidth = r.codeWidth;
    mask = r.mask;
    toAdjust = r.adjustAt - r.running;
    fastLimit = r.fastLimit;
    last = r.last;
    dst = r.row + r.x;
    rowEnd = r.row + r.width;
  };
  // Defines entry fastLimit + 1 as last's string and one more index, last being clean.
  auto define = [&](const Tables::Entry& before, uint8_t index) __attribute__((always_inline)) {
    Tables::Entry& d = entry[fastLimit + 1];
    const int inTail = ((before.len - 1) & 7) + 1;
    const bool fullTail = inTail == 8;
    d.tail = fullTail ? index : before.tail | uint64_t(index) << (8 * inTail);
    d.link = fullTail ? uint16_t(last) : before.link;
    d.len = uint16_t(before.len + 1);
    d.prefix = uint16_t(last);
    d.first = before.first;
    d.suffix = index;
    ++fastLimit;
  };
  // Writes n indices across row ends; false once the image is full (the rest of them
  // falls outside it).
  auto writeAcross = [&](const uint8_t* s, int n) {
    for (;;) {
      const int room = int(rowEnd - dst);
      if (n < room) {
        CopyExact(dst, s, n);
        dst += n;
        return true;
      }
      CopyExact(dst, s, room);
      s += room;
      n -= room;
      if (!r.NextRow()) return false;
      dst = r.row;
      rowEnd = dst + r.width;
      if (n == 0) return true;
    }
  };
  // Writes a clean string; false once the image is full.
  auto write = [&](const Tables::Entry& e) __attribute__((always_inline)) {
    if (dst + (e.len | 7) < rowEnd) {  // the words and the string end before the row does
      r.WriteWords(dst, &e);
      dst += e.len;
      return true;
    }
    // Near the row's end: a string of up to 8 indices is its tail word; a longer one is
    // put together apart first.
    if (e.len <= 8) return writeAcross(reinterpret_cast<const uint8_t*>(&e.tail), e.len);
    r.WriteWords(tables_->scratch, &e);
    return writeAcross(tables_->scratch, e.len);
  };
  Run::Step step = Run::Step::Go;
  for (;;) {
    if (bitCount < codeWidth) {
      if (blockEnd - p >= 8) {
        bits |= Load64(p) << bitCount;
        const int take = (63 - bitCount) >> 3;
        p += take;
        bitCount += take * 8;
      } else {
        save();
        r.Refill();
        load();
        if (bitCount < codeWidth) break;  // the data ran out
      }
    }
    const int code = int(bits & mask);
    bits >>= codeWidth;
    bitCount -= codeWidth;
    // Every code read, the clear and end codes too, moves the running code on; it stops
    // 2 past entry 4095, and codes grow a bit each time it passes a power of two, up to
    // 12 bits.
    if (--toAdjust <= 0) {
      int running = r.adjustAt - toAdjust;
      if (running > kMaxCode + 2) {
        running = kMaxCode + 2;
      } else {
        ++codeWidth;
        mask = (uint64_t(1) << codeWidth) - 1;
        r.adjustAt = codeWidth < 12 ? (1 << codeWidth) + 1 : kMaxCode + 3;
      }
      toAdjust = r.adjustAt - running;
    }
    if (code <= fastLimit) {
      const Tables::Entry e = entry[code];
      if (e.len != 0) {
        // A literal or a clean string after a clean one: the common case.
        if (fastLimit < kMaxCode) define(entry[last], e.first);
        last = code;
        if (write(e)) continue;
        step = Run::Step::Full;
        break;
      }
    } else if (code == fastLimit + 1 && fastLimit >= 0) {
      // The entry this very code defines (last's string and its first index again): a run.
      const Tables::Entry& before = entry[last];
      define(before, before.first);
      last = code;
      if (write(entry[code])) continue;
      step = Run::Step::Full;
      break;
    }
    save();
    step = r.Slow(code);
    load();
    if (step != Run::Step::Go) break;
  }
  save();
  result.rowsSent = r.sent;
  if (step == Run::Step::Full) {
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
