/*
 * Converts the authentication code between its plain and scrambled LqTrade.ini forms, with shift
 * moving the characters and tableCrc giving the checksum that unscrambling checks.
 */
#include "trading/auth_code.h"

#include <fmt/format.h>

#include "platform/bytes.h"
#include "trading/table_crc.h"

namespace lq {
namespace {

// Printable ASCII without the blank ('!'..'~'), so a scrambled value never holds a separator.
constexpr int kFirst = 0x21, kSpan = 94;

// Rotates within the 94 printable characters and leaves others alone; the second modulo keeps a
// negative shift in range. Example: '~' (126) shifted by 7 gives (93+7)%94 = 6, so it wraps to the
// apostrophe (39).
char shift(char c, int by) {
    const int v = static_cast<unsigned char>(c);
    if (v < kFirst || v >= kFirst + kSpan) return c;
    return static_cast<char>(kFirst + ((v - kFirst + by) % kSpan + kSpan) % kSpan);
}

}  // namespace

std::optional<std::string> unscrambleAuthCode(std::string_view value) {
    // Needs at least 17 characters: the 16 interleaved ones plus one more code character.
    if (value.size() <= 16) return std::nullopt;
    std::string code;
    std::uint32_t stored = 0;
    for (std::size_t i = 0; i < 16; i += 2) {
        code.push_back(shift(value[i], -kAuthCodeShift));
        const int digit = hexDigitValue(value[i + 1]);
        if (digit < 0) return std::nullopt;
        // The first digit read becomes the checksum's most significant nibble, matching the {:08X}
        // order of scrambleAuthCode.
        stored = (stored << 4) | static_cast<std::uint32_t>(digit);
    }
    for (std::size_t i = 16; i < value.size(); ++i) code.push_back(shift(value[i], -kAuthCodeShift));
    if (tableCrc(asBytes(code)) != stored) return std::nullopt;
    return code;
}

std::string scrambleAuthCode(std::string_view code) {
    if (code.size() < 9) return {};
    const std::string digits = fmt::format("{:08X}", tableCrc(asBytes(code)));
    std::string out;
    for (std::size_t i = 0; i < 8; ++i) {
        out.push_back(shift(code[i], kAuthCodeShift));
        out.push_back(digits[i]);
    }
    for (std::size_t i = 8; i < code.size(); ++i) out.push_back(shift(code[i], kAuthCodeShift));
    return out;
}

}  // namespace lq
