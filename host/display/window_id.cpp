#include <cstdint>
#include <string>

#include "host/display/display.h"

namespace host::display {

// Strict on purpose: a daemon writes the id with printf, so anything else (a sign,
// spaces, trailing text) is a mistake to report, not a value to guess at. Digits after
// a leading 0 are decimal, never octal.
bool ParseWindowId(const std::string& text, uint32_t* id) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const size_t first = hex ? 2 : 0;
  if (text.size() <= first) return false;
  uint64_t value = 0;
  for (size_t i = first; i < text.size(); ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return false;
    value = value * (hex ? 16 : 10) + uint64_t(digit);
    if (value > UINT32_MAX) return false;
  }
  if (value == 0) return false;
  *id = uint32_t(value);
  return true;
}

}  // namespace host::display
