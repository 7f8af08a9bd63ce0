// Decodes a whole GIF held in memory with giflib's DGifSlurp: the independent decoder the
// tests and benchmarks compare with.
#pragma once

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace test_support {

struct GifCloser {
  void operator()(GifFileType* g) const {
    int err = 0;
    DGifCloseFile(g, &err);
  }
};
using SlurpedGif = std::unique_ptr<GifFileType, GifCloser>;

// nullptr when giflib cannot open or slurp the stream.
inline SlurpedGif Slurp(const std::vector<uint8_t>& bytes) {
  struct Reader {
    const std::vector<uint8_t>* b;
    size_t pos;
  } reader{&bytes, 0};
  int err = 0;
  SlurpedGif gif(DGifOpen(&reader, [](GifFileType* f, GifByteType* out, int n) {
    auto* r = static_cast<Reader*>(f->UserData);
    const size_t take = std::min(size_t(std::max(n, 0)), r->b->size() - r->pos);
    std::memcpy(out, r->b->data() + r->pos, take);
    r->pos += take;
    return int(take);
  }, &err));
  if (!gif || DGifSlurp(gif.get()) != GIF_OK) return nullptr;
  gif->UserData = nullptr;  // the reader lives only in this call
  return gif;
}

}  // namespace test_support
