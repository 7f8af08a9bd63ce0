// Palette access: the colours of a loaded animation read, replaced, saved and restored.
// Frames are held as palette indices and take their colours only when drawn, so no frame
// is decoded again.
#include <algorithm>

#include "anigif/core/state.h"

namespace anigif {

ColorTable* ucAniGIF::State::AddressedTable(int32_t FrameIndex) {
  if (FrameIndex < 0 || FrameIndex > StoredFrames()) return nullptr;
  const int32_t t = FrameIndex == 0 ? 0 : frames(FrameIndex).colorTable;
  if (FrameIndex > 0 && t == 0) return nullptr;  // the frame uses the global table
  if (t < 0 || size_t(t) >= colorTables.size()) return nullptr;
  ColorTable& table = colorTables[size_t(t)];
  // A stream without a global table keeps an empty column 0: nothing to read or replace.
  if (table[256] == 0) return nullptr;
  return &table;
}

namespace {
int32_t EntryCount(const ColorTable& table) { return int32_t(std::min<uint32_t>(table[256], 256)); }
}  // namespace

bool ucAniGIF::State::GetPalette(int32_t FrameIndex, Array1<uint32_t>& paletteEntries) {
  if (currentFrame == 0 || FrameIndex < 0) return false;
  if (!FinishPendingDecode()) return false;
  const ColorTable* table = AddressedTable(FrameIndex);
  if (!table) return false;
  paletteEntries.assign(0, std::vector<uint32_t>(table->begin(), table->begin() + EntryCount(*table)));
  return true;
}

bool ucAniGIF::State::SetPalette(int32_t FrameIndex, const Array1<uint32_t>& paletteEntries) {
  if (currentFrame == 0 || paletteEntries.empty() || FrameIndex < 0) return false;
  if (!FinishPendingDecode()) return false;
  bool replaced = false;
  if (ColorTable* table = AddressedTable(FrameIndex)) {
    const int32_t c = EntryCount(*table);
    if (paletteEntries.count() >= c) {
      // The count stays; entries past it and extra caller elements are left alone.
      std::copy_n(paletteEntries.data(), c, table->begin());
      ColorsChanged();
      replaced = true;
    }
  }
  // The frame on show is drawn again at once, with the new colours. The clock is not
  // touched: pausing and resuming would start the frame's whole interval again, and a
  // caller that fades the colours every few milliseconds would hold the animation still.
  Repaint();
  return replaced;
}

bool ucAniGIF::State::CacheColorTables() {
  if (!FinishPendingDecode()) return false;
  if (cachedColorTables.count != 0) return false;  // the first copy stays until released
  cachedColorTables.tables = colorTables;
  cachedColorTables.count = 1;
  return true;
}

bool ucAniGIF::State::RestoreColorTables(bool bReleaseCache) {
  if (!FinishPendingDecode()) return false;
  if (cachedColorTables.count == 0) return false;
  colorTables = cachedColorTables.tables;
  ColorsChanged();  // shown with the next frame drawn, or after Refresh
  if (bReleaseCache) {
    cachedColorTables.tables.clear();
    cachedColorTables.count = 0;
  }
  return true;
}

}  // namespace anigif
