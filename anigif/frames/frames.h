// anigif::GifFrames: the frames of a GIF for a program that only wants its pictures (a
// thumbnailer, a converter, a game), without a window, a message loop or a display.
//
//   std::string why;
//   auto gif = anigif::GifFrames::OpenFile("in.gif", &why);
//   if (!gif) { std::fprintf(stderr, "in.gif: %s\n", why.c_str()); return 1; }
//   std::vector<uint8_t> rgba(size_t(gif->width()) * gif->height() * 4);
//   for (int32_t n = 1; n <= gif->frameCount(); ++n)
//     if (gif->Composite(n, rgba.data(), gif->width() * 4)) { ... frame(n).delayMs ... }
//
// Frame n comes out as the player control shows it at its moment: frames 1 to n drawn
// over each other by their disposal rules, on a screen the size of what the frames cover,
// transparent where nothing was drawn. The same parser, decoder and compositor serve the
// control. Frames are numbered from 1 in the order of the file. One GifFrames is used by
// one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace anigif {

// One frame as the file describes it.
struct FrameRecord {
  int32_t left = 0, top = 0, width = 0, height = 0;  // pixels
  int32_t delayMs = 0;          // the file's own delay (hundredths of a second x 10)
  int32_t disposal = 0;         // 0 none, 1 keep, 2 clear to transparent, 3 restore what was there
  int32_t transparentIndex = -1;  // -1: no transparent colour
  bool interlaced = false;
  int32_t colorTable = 0;       // 0 the global table, n the n-th local table
  int32_t colorCount = 0;       // entries in that table
  int64_t offset = 0;           // where its image descriptor starts in the file, from 0
  int64_t dataBytes = 0;        // its compressed image data
};

// What the file says of itself beyond its frames.
struct StreamRecord {
  std::string signature;                 // "GIF89a", "GIF87a", in the file's own case
  int32_t declaredWidth = 0, declaredHeight = 0;  // the logical screen the header declares
  int32_t backgroundIndex = 0;
  int32_t aspect = 0;                    // the header's aspect byte, 0 when none is given
  int32_t globalColors = 0;              // 0: no global colour table
  int32_t localTables = 0;
  int32_t loopCount = 0;                 // passes to play; 0 for ever (also without a loop block)
  bool loopBlock = false;                // a NETSCAPE2.0 block gives the loop count
  std::vector<std::string> comments;
  std::vector<std::string> applications;  // application extensions by identifier
  std::vector<int32_t> otherExtensions;   // labels of other extensions (0x01 plain text, ...)
  bool complete = false;                 // it ends with its trailer
  std::string ending;                    // otherwise, why it ends where it does
  int64_t endOffset = 0;                 // where the parse stopped, in bytes from 0
  // The image the parse stopped in, which is not among the frames (cut short, larger than
  // its data could fill, without any colour table): its descriptor as far as it was read
  // (offset where it starts, colorTable -1 when it brings none).
  bool endsInImage = false;
  FrameRecord endImage;
};

class GifFrames {
 public:
  // A GIF from its bytes, or nullptr with a reason a program can show in `why` (the words
  // the anigif tool prints): "not a GIF: it does not start with GIF87a or GIF89a", ...
  static std::unique_ptr<GifFrames> Open(std::vector<uint8_t> bytes, std::string* why = nullptr);
  // A GIF file by its path (UTF-8), with the reasons of Open and those of the file:
  // "no such file", "is a directory, not a GIF file", "empty file, not a GIF", ...
  static std::unique_ptr<GifFrames> OpenFile(const std::string& path, std::string* why = nullptr);
  // As Open, but a stream that starts as a GIF comes back even where Open refuses it, for
  // a program that describes damaged files: its stream record, the frames its parse read
  // and their colour tables, with refusal() saying why Open refuses it. Such a GIF gives
  // no pictures (Composite is false). nullptr, with the reason in `why`, only for what is
  // no GIF at all (or when memory runs out).
  static std::unique_ptr<GifFrames> Examine(std::vector<uint8_t> bytes, std::string* why = nullptr);
  ~GifFrames();
  GifFrames(const GifFrames&) = delete;
  GifFrames& operator=(const GifFrames&) = delete;

  // The size of the pictures: what the frames cover, which is what the player shows.
  int32_t width() const;
  int32_t height() const;
  int32_t frameCount() const;
  const FrameRecord& frame(int32_t n) const;
  const StreamRecord& stream() const;
  // Why Open refuses this GIF, in the words it gives in `why`; "" for one it opens.
  const std::string& refusal() const;
  // A colour table as 0x00RRGGBB entries: 0 the global table, n the n-th local table.
  std::vector<uint32_t> colorTable(int32_t table) const;

  // Frame n as shown at its moment, into `rgba`: width() x height() pixels of 4 bytes
  // (red, green, blue, alpha; alpha 0 or 255), rows `stride` bytes apart, top row first.
  // False when n is out of range or the frame cannot be decoded at all (the player
  // leaves such a frame out). Frames are composed in order from the last one asked for;
  // asking for an earlier one starts again from frame 1.
  bool Composite(int32_t n, uint8_t* rgba, std::ptrdiff_t stride);

  // What decoding found in frame n, once it has been composited: the rows it gave (its
  // height when whole, fewer when its data breaks off, 0 when it gives none), and whether
  // an index lay beyond the colour table it is drawn with (such pixels show black).
  struct Decoded {
    bool known = false;
    int32_t rows = 0;
    bool indexBeyondTable = false;
  };
  Decoded decoded(int32_t n) const;

 private:
  struct Impl;
  explicit GifFrames(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace anigif
