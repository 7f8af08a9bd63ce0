/*
 * Keeps a control's settings as an ordered list of lower-cased key/value entries and converts them
 * to and from a checksummed binary form. Writers drop a value equal to the given default, and
 * readers widen or narrow stored integers and booleans to the width they ask for, raising overflow
 * or type-mismatch errors as host::Error. serialize() writes magic, version, count, each key with
 * a tagged value, then a 64-bit checksum, all little-endian; deserialize() checks magic, checksum
 * and version before feeding entries back through write().
 */
#include "host/props/property_store.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

#include "host/fnv1a.h"
#include "host/picture/picture.h"

namespace host::props {

namespace {

std::string Lower(std::string s) {
  for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

[[noreturn]] void Overflow() { throw Error(kErrOverflow, "PropertyStore", "Overflow"); }
[[noreturn]] void Mismatch() { throw Error(kErrTypeMismatch, "PropertyStore", "Type mismatch"); }

// Widens any integer or boolean alternative to 64 bits so callers can range-check once; byte
// arrays and pictures raise a type mismatch.
int64_t AsInteger(const Value& v) {
  if (auto p = std::get_if<int16_t>(&v)) return *p;
  if (auto p = std::get_if<int32_t>(&v)) return *p;
  if (auto p = std::get_if<bool>(&v)) return *p ? -1 : 0;  // the runtime's true is -1
  Mismatch();
}

enum Tag : uint8_t { kInt16 = 1, kInt32 = 2, kBool = 3, kBytes = 4, kPicture = 5 };
constexpr char kMagic[4] = {'U', 'M', 'P', 'S'};
constexpr uint8_t kVersion = 1;

// The checksum of the binary form is FNV-1a from this basis: the usual one with its last
// digit lost, as stores have always been written. Kept, so that they stay readable.
constexpr uint64_t kChecksumBasis = 1469598103934665603ull;

uint64_t Checksum(const uint8_t* p, size_t n) { return Fnv1a(p, n, kChecksumBasis); }

struct Writer {
  std::vector<uint8_t> out;
  void u8(uint8_t v) { out.push_back(v); }
  void u32(uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i))); }
  void u64(uint64_t v) { for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i))); }
  void bytes(const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); }
};

struct Reader {
  const std::vector<uint8_t>& in;
  size_t pos = 0;
  size_t end;
  [[noreturn]] static void Damaged(const char* what) {
    throw Error(kErrInvalidProperty, "PropertyStore", std::string("Damaged property data: ") + what);
  }
  // Compares the bytes left against n instead of adding n to pos, so a huge length read from
  // damaged data cannot wrap around and pass the check.
  void need(size_t n) { if (end - pos < n) Damaged("truncated"); }
  uint8_t u8() { need(1); return in[pos++]; }
  uint32_t u32() { need(4); uint32_t v = 0; for (int i = 0; i < 4; ++i) v |= uint32_t(in[pos++]) << (8 * i); return v; }
  uint64_t u64() { need(8); uint64_t v = 0; for (int i = 0; i < 8; ++i) v |= uint64_t(in[pos++]) << (8 * i); return v; }
  std::vector<uint8_t> bytes(size_t n) { need(n); std::vector<uint8_t> v(in.begin() + long(pos), in.begin() + long(pos + n)); pos += n; return v; }
};

}  // namespace

bool ValuesEqual(const Value& a, const Value& b) {
  // Different alternatives are equal only when both are numeric and equal as integers: int16 5
  // equals int32 5, and int16 -1 equals true.
  if (a.index() != b.index()) {
    // Integers of different widths and booleans compare by value, as the runtime does.
    bool aNum = !std::holds_alternative<ByteArray>(a) && !std::holds_alternative<PicturePtr>(a);
    bool bNum = !std::holds_alternative<ByteArray>(b) && !std::holds_alternative<PicturePtr>(b);
    return aNum && bNum && AsInteger(a) == AsInteger(b);
  }
  // Pictures compare by the file bytes they were loaded from; two null pictures are equal, a null
  // and a non-null one are not.
  if (auto pa = std::get_if<PicturePtr>(&a)) {
    auto pb = std::get<PicturePtr>(b);
    if (!*pa || !pb) return !*pa && !pb;
    return (*pa)->bytes() == pb->bytes();
  }
  return a == b;
}

void PropertyStore::write(const std::string& key, const Value& value, const std::optional<Value>& defaultValue) {
  const std::string k = Lower(key);
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == k; });
  // Keys are lowered first, so "Stretch" and "STRETCH" share one entry; a value equal to its
  // default removes that entry, and a reader passing the same default still gets it back.
  if (defaultValue && ValuesEqual(value, *defaultValue)) {
    if (it != entries_.end()) entries_.erase(it);
    return;
  }
  // Overwriting keeps the entry in place, so keys() still lists it where it was first written.
  if (it != entries_.end()) it->value = value;
  else entries_.push_back({k, value});
}

const Value* PropertyStore::find(const std::string& key) const {
  const std::string k = Lower(key);
  for (const auto& e : entries_)
    if (e.key == k) return &e.value;
  return nullptr;
}

bool PropertyStore::contains(const std::string& key) const { return find(key) != nullptr; }

std::vector<std::string> PropertyStore::keys() const {
  std::vector<std::string> out;
  for (const auto& e : entries_) out.push_back(e.key);
  return out;
}

int16_t PropertyStore::readInt16(const std::string& key, int16_t defaultValue) const {
  const Value* v = find(key);
  if (!v) return defaultValue;
  int64_t n = AsInteger(*v);
  // Example: a stored int32 40000 read here throws overflow instead of wrapping to a negative
  // int16.
  if (n < std::numeric_limits<int16_t>::min() || n > std::numeric_limits<int16_t>::max()) Overflow();
  return int16_t(n);
}

int32_t PropertyStore::readInt32(const std::string& key, int32_t defaultValue) const {
  const Value* v = find(key);
  return v ? int32_t(AsInteger(*v)) : defaultValue;
}

bool PropertyStore::readBool(const std::string& key, bool defaultValue) const {
  const Value* v = find(key);
  // Any nonzero integer reads as true, so int16 1 and the runtime's -1 both give true.
  return v ? AsInteger(*v) != 0 : defaultValue;
}

ByteArray PropertyStore::readBytes(const std::string& key, const ByteArray& defaultValue) const {
  const Value* v = find(key);
  if (!v) return defaultValue;
  if (auto p = std::get_if<ByteArray>(v)) return *p;
  Mismatch();
}

PicturePtr PropertyStore::readPicture(const std::string& key, PicturePtr defaultValue) const {
  const Value* v = find(key);
  if (!v) return defaultValue;
  if (auto p = std::get_if<PicturePtr>(v)) return *p;
  Mismatch();
}

std::vector<uint8_t> PropertyStore::serialize() const {
  Writer w;
  w.bytes(reinterpret_cast<const uint8_t*>(kMagic), 4);
  w.u8(kVersion);
  w.u32(uint32_t(entries_.size()));
  for (const auto& e : entries_) {
    w.u32(uint32_t(e.key.size()));
    w.bytes(reinterpret_cast<const uint8_t*>(e.key.data()), e.key.size());
    std::visit([&](const auto& v) {
      using T = std::decay_t<decltype(v)>;
      // An int16 goes out through uint16_t so its 32-bit slot holds only its 16 bits: -1 is
      // written as 0x0000FFFF, and deserialize() narrows it back to -1.
      if constexpr (std::is_same_v<T, int16_t>) { w.u8(kInt16); w.u32(uint32_t(uint16_t(v))); }
      else if constexpr (std::is_same_v<T, int32_t>) { w.u8(kInt32); w.u32(uint32_t(v)); }
      else if constexpr (std::is_same_v<T, bool>) { w.u8(kBool); w.u8(v ? 1 : 0); }
      else if constexpr (std::is_same_v<T, ByteArray>) {
        w.u8(kBytes); w.u32(uint32_t(v.lowerBound)); w.u32(uint32_t(v.bytes.size()));
        w.bytes(v.bytes.data(), v.bytes.size());
      } else {
        // A null picture is written as a zero-length byte block, which deserialize() reads back as
        // a null picture.
        w.u8(kPicture);
        const std::vector<uint8_t> none;
        const auto& b = v ? v->bytes() : none;
        w.u32(uint32_t(b.size()));
        w.bytes(b.data(), b.size());
      }
    }, e.value);
  }
  // The checksum covers everything before it, magic and version included, and fills the last 8
  // bytes.
  w.u64(Checksum(w.out.data(), w.out.size()));
  return w.out;
}

PropertyStore PropertyStore::deserialize(const std::vector<uint8_t>& data) {
  // 17 bytes is the smallest store: 4 of magic, 1 version, a count of zero in 4 bytes and the
  // 8-byte checksum.
  if (data.size() < 4 + 1 + 4 + 8 || std::memcmp(data.data(), kMagic, 4) != 0)
    Reader::Damaged("not a property store");
  // The entry reader stops 8 bytes short of the end, so entries never read into the checksum, and
  // the trailing-bytes test compares against that limit.
  Reader r{data, 4, data.size() - 8};
  const uint64_t sum = Reader{data, data.size() - 8, data.size()}.u64();
  // The checksum is tested before the version byte, so any changed byte, the version included, is
  // reported as a checksum mismatch.
  if (sum != Checksum(data.data(), data.size() - 8)) Reader::Damaged("checksum mismatch");
  if (r.u8() != kVersion) Reader::Damaged("unknown version");
  PropertyStore store;
  const uint32_t count = r.u32();
  for (uint32_t i = 0; i < count; ++i) {
    auto keyBytes = r.bytes(r.u32());
    std::string key(keyBytes.begin(), keyBytes.end());
    Value value;
    switch (r.u8()) {
      case kInt16: value = int16_t(uint16_t(r.u32())); break;
      case kInt32: value = int32_t(r.u32()); break;
      case kBool: value = r.u8() != 0; break;
      case kBytes: {
        ByteArray a;
        a.lowerBound = int32_t(r.u32());
        a.bytes = r.bytes(r.u32());
        value = std::move(a);
        break;
      }
      case kPicture: {
        auto b = r.bytes(r.u32());
        // Empty bytes give a null picture; bytes that LoadPicture cannot decode also give null,
        // since it returns nullptr for them.
        value = b.empty() ? PicturePtr{} : PicturePtr(picture::LoadPicture(b));
        break;
      }
      default: Reader::Damaged("unknown value type");
    }
    // Going through write() without a default lowers the key again and, for a key stored twice,
    // keeps the later value at the earlier position.
    store.write(key, value);
  }
  // Bytes left between the last entry and the checksum mean the count and the data disagree.
  if (r.pos != r.end) Reader::Damaged("trailing bytes");
  return store;
}

}  // namespace host::props
