// Axis maps: which source pixel, or which weighted taps, each destination step of a blit
// reads along one axis; and the maps of whole stretches kept between blits.
#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "host/gdi/raster.h"

namespace host::gdi::raster {

__extension__ typedef __int128 Wide;

namespace {

struct Normalised {
  int64_t destStart, destSize, srcStart, srcSize;
  bool flip;
};

// A negative extent covers origin + extent + 1 .. origin; mirroring happens when the
// two extents have different signs.
Normalised Normalise(int64_t dest, int64_t destExtent, int64_t src, int64_t srcExtent) {
  Normalised n{};
  n.destStart = destExtent < 0 ? dest + destExtent + 1 : dest;
  n.destSize = destExtent < 0 ? -destExtent : destExtent;
  n.srcStart = srcExtent < 0 ? src + srcExtent + 1 : src;
  n.srcSize = srcExtent < 0 ? -srcExtent : srcExtent;
  n.flip = (destExtent < 0) != (srcExtent < 0);
  return n;
}

// Position of destination step t (0 .. destSize-1) along the source rectangle, as seen
// after mirroring.
inline int64_t Unflipped(const Normalised& n, int64_t t) { return n.flip ? n.destSize - 1 - t : t; }


// Axis maps over a stretch's whole destination extent, kept for the next blits of the
// thread. A partial repaint draws one stretch through a dozen clip rectangles each tick,
// and the map of each is a slice of the whole one: building a map costs a division per
// step, taking a slice a copy. Only maps of a modest size are kept.
struct KeptAxis {
  int64_t dest = 0, destExtent = 0, src = 0, srcExtent = 0;
  int srcSize = 0;
  bool taps = false;
  bool drawn = false;  // whether any step of the whole extent reads the source
  uint64_t used = 0;   // 0: empty
  uint64_t id = 0;     // this build of the map, for AxisMap::wholeId
  AxisMap map;
};

constexpr size_t kKeptAxes = 4;

std::atomic<bool> axisCache{true};

bool KeepsAxis(int64_t dest, int64_t destExtent, int64_t srcExtent) {
  const int64_t size = std::abs(destExtent), srcSize = std::abs(srcExtent);
  const int64_t start = destExtent < 0 ? dest + destExtent + 1 : dest;
  if (!axisCache.load(std::memory_order_relaxed) || size < 1 || size > kKeptAxisEntries ||
      start < INT32_MIN || start + size > INT32_MAX)
    return false;
  const int64_t taps = size < srcSize ? srcSize / size + 2 : 2;  // at least what BuildTaps makes
  return size * taps <= kKeptAxisEntries;
}

// The kept map of the whole stretch a blit draws through its clip, built when no kept
// map is of that stretch: then the least recently used one makes room.
const KeptAxis& KeptMapOf(int64_t dest, int64_t destExtent, int64_t src, int64_t srcExtent, int srcSize,
                          bool taps) {
  thread_local std::array<KeptAxis, kKeptAxes> kept;
  thread_local uint64_t lastUse = 0, builds = 0;
  KeptAxis* k = nullptr;
  for (KeptAxis& e : kept)
    if (e.used && e.dest == dest && e.destExtent == destExtent && e.src == src &&
        e.srcExtent == srcExtent && e.srcSize == srcSize && e.taps == taps)
      k = &e;
  if (!k) {
    k = &*std::min_element(kept.begin(), kept.end(),
                           [](const KeptAxis& a, const KeptAxis& b) { return a.used < b.used; });
    k->used = 0;  // stays empty should building fail
    const int64_t start = destExtent < 0 ? dest + destExtent + 1 : dest;
    const int64_t size = std::abs(destExtent);
    k->drawn = BuildAxis(dest, destExtent, src, srcExtent, int(start), int(start + size), srcSize,
                         k->map);
    if (k->drawn && taps) BuildTaps(dest, destExtent, src, srcExtent, srcSize, k->map);
    if (!k->drawn) k->map.taps = 0;
    k->dest = dest;
    k->destExtent = destExtent;
    k->src = src;
    k->srcExtent = srcExtent;
    k->srcSize = srcSize;
    k->taps = taps;
    k->id = ++builds;
  }
  k->used = ++lastUse;
  return *k;
}

// The steps of a kept whole map inside [clipLo, clipHi), as a map of their own that
// names the whole one. Whether a step reads the source does not depend on the clip, so
// these are the steps a map built for the clip would have.
bool SliceOf(const KeptAxis& k, int clipLo, int clipHi, bool taps, AxisMap& out) {
  if (!k.drawn) return false;
  const AxisMap& m = k.map;
  const int lo = std::max(clipLo, m.first), hi = std::min(clipHi, m.first + m.size());
  if (lo >= hi) return false;
  const size_t from = size_t(lo - m.first), count = size_t(hi - lo);
  out.first = lo;
  out.whole = &m;
  out.wholeId = k.id;
  out.wholeOffset = int(from);
  out.nearest.assign(m.nearest.begin() + ptrdiff_t(from), m.nearest.begin() + ptrdiff_t(from + count));
  out.taps = taps ? m.taps : 0;
  if (taps) {
    const size_t t = size_t(m.taps);
    out.tapIndex.assign(m.tapIndex.begin() + ptrdiff_t(from * t),
                        m.tapIndex.begin() + ptrdiff_t((from + count) * t));
    out.tapWeight.assign(m.tapWeight.begin() + ptrdiff_t(from * t),
                         m.tapWeight.begin() + ptrdiff_t((from + count) * t));
  }
  return true;
}

}  // namespace

bool BuildAxis(int64_t dest, int64_t destExtent, int64_t src, int64_t srcExtent, int clipLo,
               int clipHi, int srcSize, AxisMap& out) {
  out.nearest.clear();
  if (destExtent == 0 || srcExtent == 0) return false;
  const Normalised n = Normalise(dest, destExtent, src, srcExtent);
  const int64_t lo = std::max<int64_t>(n.destStart, clipLo);
  const int64_t hi = std::min<int64_t>(n.destStart + n.destSize, clipHi);
  if (lo >= hi) return false;
  // The sample for step t is the source pixel whose span holds the centre of t.
  auto sampleAt = [&](int64_t d) {
    const int64_t t = Unflipped(n, d - n.destStart);
    return n.srcStart + int64_t((Wide(2 * t + 1) * n.srcSize) / (Wide(2) * n.destSize));
  };
  int64_t first = lo, last = hi - 1;
  auto valid = [&](int64_t d) {
    int64_t s = sampleAt(d);
    return s >= 0 && s < srcSize;
  };
  // Samples are monotonic in d, so the valid steps form one interval.
  while (first <= last && !valid(first)) ++first;
  while (last >= first && !valid(last)) --last;
  if (first > last) return false;
  out.first = int(first);
  out.nearest.resize(size_t(last - first + 1));
  for (int64_t d = first; d <= last; ++d) out.nearest[size_t(d - first)] = int(sampleAt(d));
  return true;
}

void BuildTaps(int64_t dest, int64_t destExtent, int64_t src, int64_t srcExtent, int srcSize,
               AxisMap& map) {
  const Normalised n = Normalise(dest, destExtent, src, srcExtent);
  const int64_t allowedLo = std::max<int64_t>(n.srcStart, 0);
  const int64_t allowedHi = std::min<int64_t>(n.srcStart + n.srcSize, srcSize) - 1;
  const double scale = double(n.srcSize) / double(n.destSize);
  const bool shrinking = n.destSize < n.srcSize;
  map.taps = shrinking ? int(std::ceil(scale)) + 1 : 2;
  const size_t count = map.nearest.size();
  map.tapIndex.assign(count * size_t(map.taps), 0);
  map.tapWeight.assign(count * size_t(map.taps), 0);
  auto clampIndex = [&](int64_t k) {
    return int(std::clamp<int64_t>(n.srcStart + k, allowedLo, allowedHi));
  };
  for (size_t i = 0; i < count; ++i) {
    const int64_t t = Unflipped(n, int64_t(map.first) + int64_t(i) - n.destStart);
    int* idx = &map.tapIndex[i * size_t(map.taps)];
    uint16_t* w = &map.tapWeight[i * size_t(map.taps)];
    if (!shrinking) {
      // Bilinear: the centre of step t falls between two source pixel centres.
      const double u = (double(t) + 0.5) * scale - 0.5;
      const double k0 = std::floor(u);
      const int f = int(std::lround((u - k0) * 256.0));
      idx[0] = clampIndex(int64_t(k0));
      idx[1] = clampIndex(int64_t(k0) + 1);
      w[0] = uint16_t(256 - f);
      w[1] = uint16_t(f);
      continue;
    }
    // Area average: every source pixel weighs as much as it overlaps [a, b).
    const double a = double(t) * scale, b = double(t + 1) * scale;
    const int64_t k0 = int64_t(std::floor(a));
    int sum = 0, largest = 0;
    for (int j = 0; j < map.taps; ++j) {
      const int64_t k = k0 + j;
      const double overlap = std::max(0.0, std::min(b, double(k + 1)) - std::max(a, double(k)));
      idx[j] = clampIndex(std::min<int64_t>(k, n.srcSize - 1));
      w[j] = uint16_t(std::lround(overlap / scale * 256.0));
      sum += w[j];
      if (w[j] > w[largest]) largest = j;
    }
    w[largest] = uint16_t(w[largest] + (256 - sum));
  }
}

bool PlanAxis(int64_t dest, int64_t destExtent, int64_t src, int64_t srcExtent, int clipLo,
              int clipHi, int srcSize, bool taps, AxisMap& out) {
  out.whole = nullptr;
  out.wholeId = 0;
  out.wholeOffset = 0;
  if (!KeepsAxis(dest, destExtent, srcExtent)) {
    if (!BuildAxis(dest, destExtent, src, srcExtent, clipLo, clipHi, srcSize, out)) return false;
    if (taps) BuildTaps(dest, destExtent, src, srcExtent, srcSize, out);
    return true;
  }
  const KeptAxis& k = KeptMapOf(dest, destExtent, src, srcExtent, srcSize, taps);
  out.nearest.clear();
  return SliceOf(k, clipLo, clipHi, taps, out);
}

bool UseAxisCache(bool on) { return axisCache.exchange(on); }

}  // namespace host::gdi::raster
