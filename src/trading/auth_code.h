#pragma once
// The broker authentication code as the installation's LqTrade.ini carries it (code type 8): the
// code with each printable character shifted by a fixed offset, and the 8 hexadecimal digits of
// its table CRC interleaved into the first 16 characters (code character, then digit, eight
// times; the rest of the code follows). Only a code whose checksum matches is used: a damaged or
// hand-edited value leaves the broker without a code, and CTP then logs in without the
// authentication step.

#include <optional>
#include <string>
#include <string_view>

namespace lq {

// The character offset; the tool that writes LqTrade.ini uses the same.
constexpr int kAuthCodeShift = 7;

// nullopt when the value is not a scrambled code of at least 9 characters or its checksum fails.
std::optional<std::string> unscrambleAuthCode(std::string_view value);
// The scrambled form of a code of at least 9 characters (what the writing tool does).
std::string scrambleAuthCode(std::string_view code);

}  // namespace lq
