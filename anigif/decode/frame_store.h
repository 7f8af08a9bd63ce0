// The frame store of an animation too large to decode whole: the stream, a few slots of
// the frame strip that hold decoded frames, and a thread that decodes the next frame
// ahead of the clock. Not installed: only the control's own code includes it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "anigif/core/records.h"
#include "anigif/decode/image_decoder.h"

namespace anigif {

// One frame decoded into memory of its own, by the decode-ahead thread.
struct DecodedFrame {
  int32_t spanStart = 0;  // the frame it holds, by its place in the stream
  int32_t rows = 0;       // as DecodeImageIndices returns
  std::vector<uint8_t> indices;  // width x height, top row first
};

// A single worker that decodes one frame at a time, asked for by the loop thread. The
// loop thread either collects a frame it asked for (waiting while it is still being
// decoded) or moves on; nothing is posted back, so nothing can reach a control that is
// gone.
class DecodeAhead {
 public:
  explicit DecodeAhead(std::shared_ptr<const std::vector<uint8_t>> stream);
  ~DecodeAhead();
  DecodeAhead(const DecodeAhead&) = delete;
  DecodeAhead& operator=(const DecodeAhead&) = delete;

  // Starts decoding this frame unless it is the one in hand or on the way already; a
  // frame decoded before and never collected is dropped.
  void Request(const ImageSpan& span);
  // The frame at spanStart if it was asked for: waits for its decode to end.
  std::optional<DecodedFrame> Collect(int32_t spanStart);

 private:
  void Run();
  const std::shared_ptr<const std::vector<uint8_t>> stream_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  bool busy_ = false;
  std::optional<ImageSpan> wanted_;  // asked for, not started
  std::optional<DecodedFrame> done_;
  int32_t working_ = 0;  // spanStart of the frame being decoded, 0 none
  std::thread thread_;
};

// The slots of the strip and what each holds. Frame i's entries sit at i - 1 and move
// with the frame records when a frame is counted out.
struct FrameStore {
  std::shared_ptr<const std::vector<uint8_t>> stream;
  std::vector<ImageSpan> spans;     // per frame
  std::vector<int32_t> slotOf;      // per frame: its slot + 1, 0 when not decoded
  std::vector<uint8_t> mirror;      // per frame: how its record is flipped (1 across, 2 down)
  std::vector<uint8_t> undecodable; // per frame: gave no rows
  std::vector<int32_t> frameIn;     // per slot: the frame it holds, 0 none
  std::vector<uint64_t> lastUse;    // per slot
  uint64_t clock = 0;
  int32_t slotWidth = 0, stripHeight = 0;
  std::unique_ptr<DecodeAhead> ahead;

  int32_t frameCount() const { return int32_t(spans.size()); }
  bool Resident(int32_t i) const { return slotOf[size_t(i) - 1] != 0; }
  // The slot to fill next: an empty one, else the one used longest ago.
  int32_t Victim() const;
  void Evict(int32_t slot);
  void Forget(int32_t i);  // frame i leaves the animation
};

}  // namespace anigif
