// host/files: text between UTF-8, the encoding of every string in this program, and UTF-16,
// the encoding of the Windows API's own strings (paths, window texts, font names). Plain
// C++, so that both directions are tested on every system.
#pragma once

#include <string>
#include <string_view>

namespace host::files {

// Bytes that are not UTF-8 (stray continuation bytes, overlong forms, surrogates, values
// past U+10FFFF, a sequence cut short) become U+FFFD each, so nothing passes unnoticed as
// another character.
std::u16string Utf16FromUtf8(std::string_view utf8);
// An unpaired surrogate becomes U+FFFD.
std::string Utf8FromUtf16(std::u16string_view utf16);

}  // namespace host::files
