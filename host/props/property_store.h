// host/props: the property store in which a control keeps its design-time settings.
// Rules: a value written equal to its default is not stored; reading a key that is not
// stored yields the reader's default; keys match without regard to case and are saved
// in lower case; each value keeps the type it was written with and is converted to the
// reader's width on reading (an out-of-range value raises an overflow error).
//
// A host program fills one only to give a user control settings at creation: write()
// into ControlDesign::properties before the form is built; the control reads them as it
// is created, under its own keys (ucAniGIF: "Stretch", "Loops", "Mirror", ...).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/error.h"

namespace host::picture { class Picture; }

namespace host::props {

// A byte array with its own lower bound (arrays written by controls start at 1).
struct ByteArray {
  int32_t lowerBound = 1;
  std::vector<uint8_t> bytes;
  bool empty() const { return bytes.empty(); }
  bool operator==(const ByteArray& o) const = default;
};

using PicturePtr = std::shared_ptr<const picture::Picture>;
using Value = std::variant<int16_t, int32_t, bool, ByteArray, PicturePtr>;

class PropertyStore {
 public:
  // Writes a value; when it equals `defaultValue` any stored value is removed instead.
  void write(const std::string& key, const Value& value, const std::optional<Value>& defaultValue = std::nullopt);

  int16_t readInt16(const std::string& key, int16_t defaultValue) const;
  int32_t readInt32(const std::string& key, int32_t defaultValue) const;
  bool readBool(const std::string& key, bool defaultValue) const;
  ByteArray readBytes(const std::string& key, const ByteArray& defaultValue) const;
  PicturePtr readPicture(const std::string& key, PicturePtr defaultValue) const;

  bool contains(const std::string& key) const;
  const Value* find(const std::string& key) const;
  // Stored keys in the order they were first written.
  std::vector<std::string> keys() const;
  void clear() { entries_.clear(); }

  // Binary form: magic, version, entries, checksum. deserialize() throws host::Error on
  // damaged input and then leaves the store unchanged.
  std::vector<uint8_t> serialize() const;
  static PropertyStore deserialize(const std::vector<uint8_t>& data);

 private:
  struct Entry {
    std::string key;  // lower case
    Value value;
  };
  std::vector<Entry> entries_;
};

bool ValuesEqual(const Value& a, const Value& b);

}  // namespace host::props
