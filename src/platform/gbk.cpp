/*
 * Converts between GBK and UTF-8 through iconv, with one converter per direction per thread. Pure
 * ASCII input is returned unchanged without calling iconv. Otherwise output is gathered in
 * 512-byte chunks, and at each input iconv rejects, one character's worth of bytes, as judged by a
 * per-encoding unit function, is skipped and a replacement written, so conversion never fails. The
 * exact variant proves a lossless result by converting back.
 */
#include "platform/gbk.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace lq {
namespace {

class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {
        // As a thread_local below, this throws on the first conversion in a thread when iconv
        // cannot open the pair.
        if (m_cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
    }
    ~Converter() { iconv_close(m_cd); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts, replacing each unconvertible input unit by `replacement`; `unit` tells how many
    // bytes to skip over for one bad input character.
    std::string run(std::string_view in, std::string_view replacement, size_t (*unit)(std::string_view)) {
        std::string out;
        out.reserve(in.size() * 3 / 2 + 4);
        // Resets any shift state left by an earlier call, since the converter is reused.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char buf[512];
        auto* src = const_cast<char*>(in.data());
        size_t left = in.size();
        while (left > 0) {
            char* dst = buf;
            size_t room = sizeof buf;
            const size_t rc = iconv(m_cd, &src, &left, &dst, &room);
            out.append(buf, static_cast<size_t>(dst - buf));
            if (rc == static_cast<size_t>(-1)) {
                // E2BIG only means the buffer filled; what fit is already appended, so convert on
                // with an empty buffer.
                if (errno == E2BIG) continue;
                // EILSEQ or EINVAL (truncated at the end): replace one character and go on.
                const size_t skip = std::min(left, unit(std::string_view(src, left)));
                src += skip;
                left -= skip;
                out.append(replacement);
                // Resets state again so the error does not affect the next character.
                iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
            }
        }
        return out;
    }

private:
    iconv_t m_cd;
};

size_t gbkUnit(std::string_view s) {
    const auto c = static_cast<unsigned char>(s[0]);
    // A lead byte from 0x81 to 0xFE with a byte after it skips two bytes; a lone lead at the end,
    // or any other byte, skips one.
    return (c >= 0x81 && c <= 0xFE && s.size() >= 2) ? 2 : 1;
}

size_t utf8Unit(std::string_view s) {
    const auto c = static_cast<unsigned char>(s[0]);
    // Example: bytes E4 'A' claim three bytes, but 'A' is not a continuation byte, so only E4 is
    // skipped and 'A' is converted next.
    size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // A malformed sequence skips only its lead byte so that following ASCII survives.
    for (size_t i = 1; i < n; ++i) {
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 1;
    }
    return n;
}

}  // namespace

bool isAscii(std::string_view s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

std::string gbkToUtf8(std::string_view gbk) {
    if (isAscii(gbk)) return std::string(gbk);
    thread_local Converter conv("UTF-8", "GBK");
    return conv.run(gbk, "\xEF\xBF\xBD", gbkUnit);
}

std::string utf8ToGbk(std::string_view utf8) {
    if (isAscii(utf8)) return std::string(utf8);
    thread_local Converter conv("GBK", "UTF-8");
    return conv.run(utf8, "?", utf8Unit);
}

std::optional<std::string> utf8ToGbkExact(std::string_view utf8) {
    std::string out = utf8ToGbk(utf8);
    // A '?' put in for an unconvertible character converts back to '?', so the round trip differs
    // from the input and the result is rejected.
    if (!isAscii(utf8) && gbkToUtf8(out) != utf8) return std::nullopt;
    return out;
}

}  // namespace lq
