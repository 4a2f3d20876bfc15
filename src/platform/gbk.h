#pragma once
// GBK is the text of every record, file and message; the desktop shows UTF-8. Conversion happens
// only at that boundary, through these two functions.

#include <optional>
#include <string>
#include <string_view>

namespace lq {

// GBK bytes to UTF-8. A byte sequence that is not GBK becomes U+FFFD; nothing is dropped silently.
std::string gbkToUtf8(std::string_view gbk);

// UTF-8 to GBK. A character GBK cannot hold becomes '?'; malformed UTF-8 bytes become '?'.
std::string utf8ToGbk(std::string_view utf8);

// UTF-8 to GBK when every character has a GBK form; nullopt otherwise (for secrets, where a '?'
// in place of a character would silently change them).
std::optional<std::string> utf8ToGbkExact(std::string_view utf8);

// True when the bytes are all ASCII (the same in both encodings).
bool isAscii(std::string_view s);

// Shorthand for names written in the source (which is UTF-8) that are compared with or written
// to GBK files: gbk("行情主站").
inline std::string gbk(std::string_view utf8) { return utf8ToGbk(utf8); }

}  // namespace lq
