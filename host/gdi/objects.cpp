/*
 * Keeps every bitmap, device context and brush that the GDI layer hands out as a handle in one
 * process-wide registry, so each call can check that a handle is still live and of the right kind
 * before it is used. Each public entry point takes RegistryMutex first and then works on the
 * objects. Memory DCs start on a shared 1x1 stock bitmap and swap bitmaps through SelectObject,
 * which records in each bitmap the DC holding it. DeleteObject refuses a bitmap while it is
 * selected, so a memory DC's bitmap has to be selected out, or its DC deleted, before the bitmap
 * can go.
 */
#include "host/gdi/objects.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_set>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace host::gdi {

namespace {

// Zeroed pixel memory on a 64-byte boundary, as a system's own sections lie on pages:
// rows whose stride is a multiple of 32 then start where the vector code writes whole
// blocks. calloc gives it (large blocks come as zero pages, not written), up to the size
// above which the C library maps every block afresh; a bitmap that large is a mapping of
// its own, on 2 MB boundaries and offered the system's 2 MB pages: the first write to
// each fresh 4 KB page costs a fault, and a strip of full-screen frames holds tens of
// thousands of them (measured under a paravirtualised kernel: 83 MB first written in
// 400 ms in 4 KB pages, in 18 ms in 2 MB ones). Smaller blocks are better left to the C
// library, which keeps freed memory for the next load.
bool AllocatePixels(Bitmap& b, size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr size_t kLargePage = size_t{2} << 20, kMappedAlways = size_t{32} << 20;
  if (size >= kMappedAlways) {
    // Rounds up to whole 2 MB pages, e.g. 33 MB becomes 34 MB; one spare page is then mapped so
    // that an aligned start always fits inside the mapping.
    const size_t length = (size + kLargePage - 1) / kLargePage * kLargePage;
    void* m = mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return false;
    // Only the aligned part stays mapped.
    const uintptr_t start = reinterpret_cast<uintptr_t>(m), aligned = (start + kLargePage - 1) & ~(kLargePage - 1);
    // The head and tail trimmed off always add up to one large page.
    if (aligned > start) munmap(m, aligned - start);
    if (const size_t after = start + length + kLargePage - (aligned + length)) munmap(reinterpret_cast<void*>(aligned + length), after);
    b.allocation = reinterpret_cast<void*>(aligned);
    b.mappedBytes = length;
    // The advice is only a hint; its result is ignored, since the mapping works with small pages
    // too.
    madvise(b.allocation, length, MADV_HUGEPAGE);
    b.bits = static_cast<uint8_t*>(b.allocation);
    return true;
  }
#endif
  // The 63 spare bytes let bits move up to the next 64-byte boundary, e.g. a block at ...08 gives
  // bits at ...40; allocation keeps the pointer that free needs.
  if (!(b.allocation = std::calloc(size + 63, 1))) return false;
  b.bits = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(b.allocation) + 63) & ~uintptr_t(63));
  return true;
}

void FreePixels(Bitmap& b) {
#if defined(__linux__)
  // A nonzero mappedBytes marks memory that came from mmap, so it must be unmapped with that exact
  // length rather than freed.
  if (b.mappedBytes) {
    munmap(b.allocation, b.mappedBytes);
    return;
  }
#endif
  std::free(b.allocation);
}

struct Registry {
  std::unordered_set<const GdiObject*> live;
  // LiveObjectCount reports this, so stock brushes and the default bitmap, which are created on
  // first use and never freed, do not show as leaks.
  int counted = 0;  // live objects that are not stock objects
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

void Register(GdiObject* o) {
  auto& r = TheRegistry();
  r.live.insert(o);
  if (!o->isStock) ++r.counted;
}

void Unregister(GdiObject* o) {
  auto& r = TheRegistry();
  // The count drops only when the object really was registered, so a second unregister leaves it
  // unchanged.
  if (r.live.erase(o) && !o->isStock) --r.counted;
}

// Every memory DC starts with this 1x1 monochrome bitmap selected, so that selecting a
// real bitmap always has something to hand back.
Bitmap* DefaultBitmap() {
  static Bitmap* stock = [] {
    auto* b = new Bitmap();
    b->isStock = true;
    b->width = b->height = 1;
    b->bitCount = 1;
    // Four bytes is one 1-bit pixel padded to 32 bits, the same as DibStride(1, 1); colors[0]
    // stays zero, so the table is black then white.
    b->stride = 4;
    b->allocation = std::calloc(1, 4);
    b->bits = static_cast<uint8_t*>(b->allocation);
    b->colorCount = 2;
    b->colors[1] = 0x00FFFFFF;
    Register(b);
    return b;
  }();
  return stock;
}

template <typename T>
T* Lookup(const GdiObject* o, Kind kind) {
  if (o == nullptr) return nullptr;
  auto& r = TheRegistry();
  // Membership is tested before kind is read, so a handle that was deleted is never dereferenced.
  // No lock is taken here; every caller in this file already holds RegistryMutex.
  if (!r.live.count(o) || o->kind != kind) return nullptr;
  return static_cast<T*>(const_cast<GdiObject*>(o));
}

}  // namespace

Bitmap::~Bitmap() {
  // Memory passed to CreateDIBSectionOver is not owned and stays with the caller.
  if (ownsBits) FreePixels(*this);
}

std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}

bool IsLive(const GdiObject* object) { return object && TheRegistry().live.count(object); }
DeviceContext* AsDC(HDC dc) { return Lookup<DeviceContext>(dc, Kind::DC); }
Bitmap* AsBitmap(HBITMAP b) { return Lookup<Bitmap>(b, Kind::Bitmap); }
Brush* AsBrush(HBRUSH b) { return Lookup<Brush>(b, Kind::Brush); }

Rect DrawableArea(const DeviceContext& dc) {
  if (!dc.bitmap) return {};
  Rect r{0, 0, dc.bitmap->width, dc.bitmap->height};
  if (dc.hasClip) {
    r.left = std::max(r.left, dc.clip.left);
    r.top = std::max(r.top, dc.clip.top);
    r.right = std::min(r.right, dc.clip.right);
    r.bottom = std::min(r.bottom, dc.clip.bottom);
  }
  // An empty intersection comes out with zero width rather than negative width, e.g. a clip
  // starting at 50 on a 40-wide bitmap gives left = right = 50.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

int NearestIndex(const RGBQUAD* table, int count, RGBQUAD color) {
  // The top byte is ignored on both sides of the comparison.
  color &= 0x00FFFFFF;
  for (int i = 0; i < count; ++i)
    if ((table[i] & 0x00FFFFFF) == color) return i;
  int best = 0;
  int64_t bestDistance = std::numeric_limits<int64_t>::max();
  for (int i = 0; i < count; ++i) {
    int64_t db = int64_t(table[i] & 0xFF) - (color & 0xFF);
    int64_t dg = int64_t((table[i] >> 8) & 0xFF) - ((color >> 8) & 0xFF);
    int64_t dr = int64_t((table[i] >> 16) & 0xFF) - ((color >> 16) & 0xFF);
    int64_t d = db * db + dg * dg + dr * dr;
    // A strict comparison keeps the lowest index on ties; with count 0 the result is 0. Example:
    // grey 0x808080 against {black, white} gives 49152 and 48387, so index 1.
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

int64_t DibStride(int bitCount, int64_t width) {
  if (width < 0 || bitCount <= 0) return -1;
  int64_t bitsPerRow = int64_t(bitCount) * width;
  if (bitsPerRow / bitCount != width) return -1;
  // Rows are padded to 32 bits, e.g. 24 bits by 3 pixels is 72 bits, which rounds up to 96 bits,
  // 12 bytes.
  int64_t stride = ((bitsPerRow + 31) / 32) * 4;
  if (stride > std::numeric_limits<int32_t>::max()) return -1;
  return stride;
}

HDC GetDC(void* window) {
  std::lock_guard lock(RegistryMutex());
  auto* dc = new (std::nothrow) DeviceContext();
  if (!dc) return nullptr;
  // A screen DC never has a bitmap, so drawing on it does nothing. It can only be released with
  // ReleaseDC and never with DeleteDC.
  dc->isScreen = true;
  Register(dc);
  return dc;
}

int ReleaseDC(void*, HDC handle) {
  std::lock_guard lock(RegistryMutex());
  auto* dc = AsDC(handle);
  if (!dc || !dc->isScreen) return 0;
  Unregister(dc);
  delete dc;
  return 1;
}

HDC CreateCompatibleDC(HDC handle) {
  std::lock_guard lock(RegistryMutex());
  // A null handle is accepted; a non-null one must be a live DC, but nothing is taken from it.
  if (handle && !AsDC(handle)) return nullptr;
  auto* dc = new (std::nothrow) DeviceContext();
  if (!dc) return nullptr;
  dc->bitmap = DefaultBitmap();
  Register(dc);
  return dc;
}

bool DeleteDC(HDC handle) {
  std::lock_guard lock(RegistryMutex());
  auto* dc = AsDC(handle);
  if (!dc || dc->isScreen) return false;
  // Clearing the link lets the bitmap be deleted or selected into another DC afterwards.
  if (dc->bitmap && !dc->bitmap->isStock) dc->bitmap->selectedInto = nullptr;
  Unregister(dc);
  delete dc;
  return true;
}

namespace {

// A DIB section over `memory` (rows `stride` bytes apart, not owned) or, without it, over
// fresh zeroed memory of its own.
Bitmap* MakeBitmap(const BitmapInfoHeader& h, const RGBQUAD* colors, int colorCount, void* memory,
                   int64_t memoryStride) {
  if (h.biBitCount != 1 && h.biBitCount != 8 && h.biBitCount != 24 && h.biBitCount != 32)
    return nullptr;
  // INT32_MIN is refused because its magnitude would not fit back into the int height.
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == std::numeric_limits<int32_t>::min())
    return nullptr;
  const int64_t height = h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight;
  const int64_t minStride = DibStride(h.biBitCount, h.biWidth);
  if (minStride < 0) return nullptr;
  // A caller's stride is used only with caller memory; it may be wider than the padded minimum but
  // never narrower.
  const int64_t stride = memory ? memoryStride : minStride;
  if (stride < minStride) return nullptr;
  const uint64_t size = uint64_t(stride) * uint64_t(height);
  if (size > kMaxDibBytes) return nullptr;
  auto* b = new (std::nothrow) Bitmap();
  if (!b) return nullptr;
  b->ownsBits = memory == nullptr;
  if (memory) {
    b->bits = static_cast<uint8_t*>(memory);
  } else {
    // A failed allocation leaves bits null, and the check below then deletes the bitmap.
    AllocatePixels(*b, size_t(size));
  }
  if (!b->bits) {
    delete b;
    return nullptr;
  }
  b->width = h.biWidth;
  b->height = int(height);
  b->bitCount = h.biBitCount;
  b->stride = stride;
  b->topDown = h.biHeight < 0;
  // Only 1-bit and 8-bit bitmaps have a table; a 1-bit one defaults to black and white, and
  // supplied colours beyond the table size are ignored.
  b->colorCount = h.biBitCount == 1 ? 2 : h.biBitCount == 8 ? 256 : 0;
  if (h.biBitCount == 1) b->colors[1] = 0x00FFFFFF;
  if (colors && colorCount > 0) {
    int n = std::min(colorCount, b->colorCount);
    std::copy(colors, colors + n, b->colors.begin());
  }
  Register(b);
  return b;
}

}  // namespace

HBITMAP CreateDIBSection(HDC handle, const BitmapInfoHeader& h, const RGBQUAD* colors,
                         int colorCount, void** bits) {
  // Clearing this before anything else means every failure path leaves the caller's pointer null.
  if (bits) *bits = nullptr;
  std::lock_guard lock(RegistryMutex());
  if (handle && !AsDC(handle)) return nullptr;
  Bitmap* b = MakeBitmap(h, colors, colorCount, nullptr, 0);
  if (b && bits) *bits = b->bits;
  return b;
}

HBITMAP CreateDIBSectionOver(const BitmapInfoHeader& h, void* memory, int64_t stride) {
  if (!memory) return nullptr;
  std::lock_guard lock(RegistryMutex());
  return MakeBitmap(h, nullptr, 0, memory, stride);
}

HBITMAP SelectObject(HDC handle, HBITMAP bitmapHandle) {
  std::lock_guard lock(RegistryMutex());
  auto* dc = AsDC(handle);
  auto* b = AsBitmap(bitmapHandle);
  if (!dc || !b || dc->isScreen) return nullptr;
  // A bitmap can be selected into only one DC at a time, while the stock bitmap can be shared.
  // Selecting it again into the same DC is allowed.
  if (!b->isStock && b->selectedInto && b->selectedInto != dc) return nullptr;
  Bitmap* previous = dc->bitmap;
  if (previous && !previous->isStock) previous->selectedInto = nullptr;
  dc->bitmap = b;
  if (!b->isStock) b->selectedInto = dc;
  // The previous bitmap is returned so that the caller can select it back before deleting its own
  // bitmap.
  return previous;
}

bool DeleteObject(HGDIOBJ object) {
  std::lock_guard lock(RegistryMutex());
  if (!IsLive(object) || object->kind == Kind::DC) return false;
  if (object->isStock) return true;  // deleting a stock object is harmless
  // A bitmap that is still selected stays alive until it is selected out or its DC is deleted.
  if (object->kind == Kind::Bitmap && static_cast<Bitmap*>(object)->selectedInto) return false;
  Unregister(object);
  // The virtual destructor releases a bitmap's owned pixels.
  delete object;
  return true;
}

int SetDIBColorTable(HDC handle, int start, int count, const RGBQUAD* colors) {
  std::lock_guard lock(RegistryMutex());
  auto* dc = AsDC(handle);
  if (!dc || !dc->bitmap || dc->bitmap->isStock || !colors || start < 0 || count <= 0) return 0;
  Bitmap& b = *dc->bitmap;
  if (start >= b.colorCount) return 0;
  // Copies are clamped to the table, e.g. start 250 and count 10 on 256 entries copies 6 and
  // returns 6.
  int n = std::min(count, b.colorCount - start);
  std::copy(colors, colors + n, b.colors.begin() + start);
  return n;
}

int GetDIBColorTable(HDC handle, int start, int count, RGBQUAD* colors) {
  std::lock_guard lock(RegistryMutex());
  auto* dc = AsDC(handle);
  if (!dc || !dc->bitmap || dc->bitmap->isStock || !colors || start < 0 || count <= 0) return 0;
  Bitmap& b = *dc->bitmap;
  if (start >= b.colorCount) return 0;
  int n = std::min(count, b.colorCount - start);
  std::copy(b.colors.begin() + start, b.colors.begin() + start + n, colors);
  return n;
}

int GetDIBits(HDC handle, HBITMAP bitmapHandle, uint32_t, uint32_t, void* bits,
              BitmapInfoHeader* header, uint32_t) {
  std::lock_guard lock(RegistryMutex());
  auto* b = AsBitmap(bitmapHandle);
  if (!AsDC(handle) || !b || !header || header->biSize < 40) return 0;
  // Only the header query is served: the caller passes no buffer and a zero bit count, and the
  // bitmap's format is filled in.
  if (bits != nullptr || header->biBitCount != 0) return 0;  // only the header query
  header->biWidth = b->width;
  // A negative height is the DIB convention for rows stored top-down.
  header->biHeight = b->topDown ? -b->height : b->height;
  header->biPlanes = 1;
  header->biBitCount = uint16_t(b->bitCount);
  header->biCompression = 0;
  header->biSizeImage = uint32_t(b->stride * b->height);
  header->biClrUsed = 0;
  return 1;
}

HBITMAP GetCurrentBitmap(HDC handle) {
  std::lock_guard lock(RegistryMutex());
  auto* dc = AsDC(handle);
  return dc ? dc->bitmap : nullptr;
}

int SetStretchBltMode(HDC handle, int mode) {
  std::lock_guard lock(RegistryMutex());
  auto* dc = AsDC(handle);
  // Returns the old mode, or 0 when the handle or the mode is refused.
  if (!dc || mode < BLACKONWHITE || mode > HALFTONE) return 0;
  int previous = dc->stretchMode;
  dc->stretchMode = mode;
  return previous;
}

int GetStretchBltMode(HDC handle) {
  std::lock_guard lock(RegistryMutex());
  auto* dc = AsDC(handle);
  return dc ? dc->stretchMode : 0;
}

bool SetBrushOrgEx(HDC handle, int x, int y, Point* previous) {
  std::lock_guard lock(RegistryMutex());
  auto* dc = AsDC(handle);
  if (!dc) return false;
  if (previous) *previous = dc->brushOrigin;
  dc->brushOrigin = {x, y};
  return true;
}

bool SetViewportOrgEx(HDC handle, int x, int y, Point* previous) {
  std::lock_guard lock(RegistryMutex());
  auto* dc = AsDC(handle);
  if (!dc) return false;
  if (previous) *previous = dc->origin;
  dc->origin = {x, y};
  return true;
}

bool SetClipRect(HDC handle, const Rect* clip) {
  std::lock_guard lock(RegistryMutex());
  auto* dc = AsDC(handle);
  if (!dc) return false;
  // A null rectangle removes the clip. The clip is in bitmap pixels; DrawableArea uses it without
  // adding the origin.
  dc->hasClip = clip != nullptr;
  if (clip) dc->clip = *clip;
  return true;
}

bool SetDCPen(HDC handle, PenStyle style, COLORREF color) {
  std::lock_guard lock(RegistryMutex());
  auto* dc = AsDC(handle);
  if (!dc) return false;
  dc->penStyle = style;
  dc->penColor = color;
  return true;
}

int LiveObjectCount() {
  std::lock_guard lock(RegistryMutex());
  return TheRegistry().counted;
}

bool ViewBitmap(HBITMAP handle, BitmapView* view) {
  std::lock_guard lock(RegistryMutex());
  auto* b = AsBitmap(handle);
  if (!b || !view) return false;
  *view = b->view();
  return true;
}

bool GetDCTarget(HDC handle, BitmapView* view, Point* origin, Rect* clip) {
  std::lock_guard lock(RegistryMutex());
  auto* dc = AsDC(handle);
  // Fails on a screen DC, which has no bitmap to draw on.
  if (!dc || !dc->bitmap) return false;
  if (view) *view = dc->bitmap->view();
  if (origin) *origin = dc->origin;
  if (clip) *clip = DrawableArea(*dc);
  return true;
}

HBRUSH CreateSolidBrush(COLORREF color) {
  std::lock_guard lock(RegistryMutex());
  // The top byte of the colour is dropped, so brush colours are always 0x00BBGGRR.
  auto* b = new (std::nothrow) Brush(color & 0x00FFFFFF);
  if (!b) return nullptr;
  Register(b);
  return b;
}

HGDIOBJ GetStockObject(int which) {
  std::lock_guard lock(RegistryMutex());
  // These brushes are made on the first call, under the lock, and are never freed; DeleteObject
  // answers true for them without deleting anything.
  static Brush* white = [] { auto* b = new Brush(0x00FFFFFF, true); Register(b); return b; }();
  static Brush* black = [] { auto* b = new Brush(0x00000000, true); Register(b); return b; }();
  static Brush* hollow = [] { auto* b = new Brush(0, true, true); Register(b); return b; }();
  switch (which) {
    case WHITE_BRUSH: return white;
    case BLACK_BRUSH: return black;
    case NULL_BRUSH: return hollow;
    default: return nullptr;
  }
}

bool SetRect(Rect* rect, int left, int top, int right, int bottom) {
  if (!rect) return false;
  *rect = {left, top, right, bottom};
  return true;
}

}  // namespace host::gdi
