/*
 * Walks a GIF byte stream block by block without decoding image data, and records the header
 * fields, each image's offset, flags and completeness, the comments, the extension names and how
 * the blocks stop. Walker keeps one cursor p_ over d_ and n_ and fills a single StreamWalk. Each
 * read checks the bytes left first, and a shortage ends the walk as EndOfData. WhyNoFrame and
 * AddWalkFacts then set that walk against the component's parse: the first picks the words for a
 * parse with no frame, and the second copies the header facts, pairs images with parsed frames by
 * offset and adds one warning.
 */
#include "tools/anigif/stream_walk.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace anigif_tool {

namespace {

// A comment longer than this is kept only this far: nobody reads more in a listing.
constexpr size_t kCommentBytesKept = 64 << 10;

// Only labels other than 0xF9, 0xFE and 0xFF get here; all but 0x01 are shown in hex, e.g. 0x2A
// gives "label 0x2A".
std::string LabelName(uint8_t label) {
  if (label == 0x01) return "plain text";
  char name[16];
  std::snprintf(name, sizeof name, "label 0x%02X", label);
  return name;
}

// A linear search keeps names in first-seen order; a repeated name raises its count instead of
// adding an entry.
void Count(std::vector<ExtensionFacts>& seen, const std::string& name) {
  for (ExtensionFacts& e : seen)
    if (e.name == name) {
      ++e.count;
      return;
    }
  seen.push_back({name, 1});
}

class Walker {
 public:
  Walker(const uint8_t* data, size_t size) : d_(data), n_(size) {}

  StreamWalk run() {
    // Takes up to 6 bytes, so a stream shorter than the signature still reports what it has.
    w_.signature.assign(reinterpret_cast<const char*>(d_), std::min<size_t>(n_, 6));
    //  0  "GIF89a"   6 width   8 height   10 packed (0x80 global table, 0x07 its size)
    // 11  background index   12 aspect   13 global colour table, 3 bytes an entry
    if (n_ < 13) return endOfData();
    // Screen width and height are little-endian 16-bit fields: bytes 0x40 0x01 give 320.
    w_.declaredWidth = d_[6] | d_[7] << 8;
    w_.declaredHeight = d_[8] | d_[9] << 8;
    w_.backgroundIndex = d_[11];
    w_.aspect = d_[12];
    p_ = 13;
    if (d_[10] & 0x80) {
      // A table of 2 << (packed & 7) entries: 0x07 gives 256 entries, 768 bytes. A table cut short
      // ends the walk before globalEntries is set, so it stays 0.
      const int32_t entries = 2 << (d_[10] & 7);
      if (!skip(3 * size_t(entries))) return endOfData();
      w_.globalEntries = entries;
    }
    while (p_ < n_) {
      const uint8_t introducer = d_[p_];
      if (introducer == 0x00) {  // a stray block terminator
        ++p_;
      } else if (introducer == 0x21) {
        if (!extension()) return endOfData();
      } else if (introducer == 0x2C) {
        if (!image()) return endOfData();
      } else {
        // For a trailer, ignoredBytes leaves out the trailer byte itself: a trailer at offset 100
        // of 103 bytes gives 2, an unknown byte there gives 3.
        w_.end.kind = introducer == 0x3B ? StreamEnd::Kind::Trailer : StreamEnd::Kind::UnknownBlock;
        w_.end.offset = int64_t(p_);
        w_.end.unknownByte = introducer;
        w_.end.ignoredBytes = int64_t(n_ - p_) - (introducer == 0x3B ? 1 : 0);
        return w_;
      }
    }
    return endOfData();
  }

 private:
  StreamWalk& endOfData() {
    w_.end.kind = StreamEnd::Kind::EndOfData;
    w_.end.offset = int64_t(n_);
    return w_;
  }

  // p_ never exceeds n_, so n_ - p_ cannot wrap; on failure p_ is left where it was.
  bool skip(size_t count) {
    if (count > n_ - p_) return false;
    p_ += count;
    return true;
  }

  // A chain of data sub-blocks from p_, each passed to `take`; true when its terminator
  // lies within the stream.
  template <typename Take>
  bool subBlocks(Take take) {
    while (p_ < n_) {
      // The length byte is consumed first; a length of 0 is the chain's terminator.
      const size_t length = d_[p_++];
      if (length == 0) return true;
      if (length > n_ - p_) {
        // Moving p_ to the end makes the caller's block loop stop as well.
        p_ = n_;
        return false;
      }
      take(d_ + p_, length);
      p_ += length;
    }
    return false;
  }

  // 0x21, label, then sub-blocks: an application extension's first one holds its
  // identifier (8 bytes) and authentication code (3).
  bool extension() {
    // Only the 0x21 introducer is left, without its label.
    if (n_ - p_ < 2) {
      w_.cutInsideExtension = true;
      return false;
    }
    const uint8_t label = d_[p_ + 1];
    p_ += 2;
    std::string text;
    bool first = true;
    const bool ended = subBlocks([&](const uint8_t* b, size_t length) {
      // Comment text is kept up to kCommentBytesKept over all its sub-blocks; an application
      // extension keeps only its first sub-block. Graphic control extensions (0xF9) are walked but
      // not counted.
      if (label == 0xFE && text.size() < kCommentBytesKept)
        text.append(reinterpret_cast<const char*>(b), std::min(length, kCommentBytesKept - text.size()));
      else if (label == 0xFF && first)
        text.assign(reinterpret_cast<const char*>(b), length);
      first = false;
    });
    // A comment or extension is recorded even when it is cut short.
    if (label == 0xFE) w_.comments.push_back(text);
    else if (label == 0xFF) Count(w_.extensions, text.empty() ? "application without identifier" : text);
    else if (label != 0xF9) Count(w_.extensions, LabelName(label));
    if (!ended) w_.cutInsideExtension = true;
    return ended;
  }

  //  0 0x2C  1 left  3 top  5 width  7 height  9 packed (0x80 local table, 0x40
  //  interlaced, 0x07 its size)  10 local table, then the LZW code size and the data.
  bool image() {
    WalkedImage im;
    im.start = int64_t(p_);
    // A descriptor cut short is still recorded with its start and complete false, so the callers
    // can see it.
    if (n_ - p_ < 10) {
      w_.images.push_back(im);
      return false;
    }
    im.width = d_[p_ + 5] | d_[p_ + 6] << 8;
    im.height = d_[p_ + 7] | d_[p_ + 8] << 8;
    const uint8_t packed = d_[p_ + 9];
    im.interlaced = (packed & 0x40) != 0;
    im.localTable = (packed & 0x80) != 0;
    p_ += 10;
    // The local table is sized as the global one, and the extra byte skipped is the LZW code size.
    const bool headed = skip((packed & 0x80) ? 3 * size_t(2 << (packed & 7)) : 0) && skip(1);
    im.complete = headed && subBlocks([](const uint8_t*, size_t) {});
    w_.images.push_back(im);
    return im.complete;
  }

  const uint8_t* d_;
  size_t n_;
  size_t p_ = 0;
  StreamWalk w_;
};

}  // namespace

StreamWalk WalkStream(const uint8_t* data, size_t size) { return Walker(data, size).run(); }

std::string WhyNoFrame(const StreamWalk& walk) {
  for (size_t i = 0; i < walk.images.size(); ++i) {
    const std::string k = std::to_string(i + 1);
    // One image without any colour table makes the whole stream unusable to the component.
    if (!walk.images[i].localTable && walk.globalEntries == 0 && walk.images[i].start + 10 <= walk.end.offset)
      return "damaged GIF: frame " + k + " has no colour table, and the stream no global one";
  }
  // The cut-short words are used only when the first image is the only one met.
  if (walk.images.size() == 1 && !walk.images[0].complete && walk.end.kind == StreamEnd::Kind::EndOfData)
    return "damaged GIF: the stream is cut short inside its first frame";
  return "damaged GIF: no frame could be decoded";
}

void AddWalkFacts(const StreamWalk& walk, const std::vector<int64_t>& starts, StreamFacts& facts) {
  facts.signature = walk.signature;
  facts.declaredWidth = walk.declaredWidth;
  facts.declaredHeight = walk.declaredHeight;
  facts.backgroundIndex = walk.backgroundIndex;
  facts.aspect = walk.aspect;
  facts.comments = walk.comments;
  facts.extensions = walk.extensions;
  facts.end = walk.end;
  size_t w = 0;  // the walk's images, met in the same order as the parse's frames
  // Both lists run in offset order, so one forward pass pairs them; walk images passed over
  // between parsed frames are ones the parse did not keep.
  for (size_t k = 0; k < starts.size() && k < facts.frames.size(); ++k) {
    while (w < walk.images.size() && walk.images[w].start < starts[k]) ++w;
    if (w < walk.images.size() && walk.images[w].start == starts[k]) facts.frames[k].interlaced = walk.images[w++].interlaced;
  }

  const std::string kept = std::to_string(facts.frames.size());
  // Images from w on come after the last paired one: 5 images with the first 3 paired give 2
  // unplayed.
  const size_t unplayed = walk.images.size() - std::min(w, walk.images.size());
  if (unplayed > 0) {
    const WalkedImage& next = walk.images[w];
    const std::string k = std::to_string(facts.frames.size() + 1);
    const std::string after = unplayed > 1 ? ", with the " + std::to_string(unplayed - 1) + " images after it" : "";
    // At INT16_MAX frames the rest are reported as not played, not as damaged.
    if (facts.frames.size() >= INT16_MAX)
      facts.warnings.push_back("only the first " + kept + " frames are played; " + std::to_string(unplayed) +
                               " more are left out");
    else if (unplayed == 1 && !next.complete && walk.end.kind == StreamEnd::Kind::EndOfData)
      facts.warnings.push_back("the stream is cut short inside frame " + k + ", which is left out");
    else
      facts.warnings.push_back("frame " + k + " is damaged and left out" + after);
    // When images were left out, that is the only warning; the end of the stream is not reported.
    return;
  }
  switch (walk.end.kind) {
    case StreamEnd::Kind::Trailer:
      break;
    case StreamEnd::Kind::EndOfData:
      // The last image matched the last parsed frame yet its data has no terminator.
      if (!walk.images.empty() && !starts.empty() && !walk.images.back().complete &&
          walk.images.back().start == starts.back())
        facts.warnings.push_back("the stream is cut short inside the image data of frame " + kept);
      else if (walk.cutInsideExtension)
        facts.warnings.push_back("the stream is cut short inside an extension after frame " + kept);
      else
        facts.warnings.push_back("the stream ends without a trailer after frame " + kept + "; it may be cut short");
      break;
    case StreamEnd::Kind::UnknownBlock: {
      char byte[8];
      std::snprintf(byte, sizeof byte, "0x%02X", walk.end.unknownByte);
      facts.warnings.push_back("an unknown block (byte " + std::string(byte) + " at offset " +
                               std::to_string(walk.end.offset) + ") ends the stream after frame " + kept + "; the " +
                               std::to_string(walk.end.ignoredBytes) + " bytes from there on are ignored");
      break;
    }
  }
}

}  // namespace anigif_tool
