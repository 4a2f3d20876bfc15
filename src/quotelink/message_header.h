#pragma once
// The 12-byte header of every quote-link message, and the 7-byte instrument item of request lists.

#include <cstdint>
#include <optional>

#include "core/instrument_key.h"
#include "platform/bytes.h"

namespace lq {

struct [[gnu::packed]] MessageHeader {
    static constexpr std::size_t kSize = 12;

    std::uint16_t code = 0;
    std::uint16_t page = 0;      // requests: the view's page; 0xFFFF: replayed from a local file
    std::uint32_t tag = 0;       // requests: the view's handle (0 = the frame); echoed in replies
    std::uint16_t sequence = 0;  // the request counter's value, echoed
    std::uint16_t kind = 0;      // kind or count, per code

    void encode(ByteWriter& w) const;
    static MessageHeader decode(ByteReader& r);
    // The header of a message, or nothing when it is shorter than 12 bytes.
    static std::optional<MessageHeader> of(ByteView message);
};
static_assert(sizeof(MessageHeader) == MessageHeader::kSize);

// Stocks are named by their key; futures-side instruments by market byte and futures index.
struct [[gnu::packed]] InstrumentItem {
    static constexpr std::size_t kSize = 7;
    std::uint8_t bytes[kSize]{};

    static InstrumentItem stock(const InstrumentKey& key);
    static InstrumentItem futures(std::uint8_t market, std::int32_t index, std::uint8_t extra = 0);
    static InstrumentItem of(const InstrumentRef& ref);

    std::uint8_t market() const { return bytes[0]; }
    bool isFutures() const { return bytes[0] >= 0x30; }
    InstrumentKey stockKey() const;
    std::int32_t futuresIndex() const { return ByteReader::fromLittle<std::int32_t>(bytes + 1); }

    void encode(ByteWriter& w) const { w.bytes(ByteView(bytes, kSize)); }
    static InstrumentItem decode(ByteReader& r) {
        InstrumentItem it;
        r.bytes(it.bytes);
        return it;
    }
};
static_assert(sizeof(InstrumentItem) == InstrumentItem::kSize);

// The process-wide 16-bit request counter. Chart requests take the next even value, so a chart
// reply can be told from other replies by its sequence alone.
class RequestCounter {
public:
    std::uint16_t value() const { return m_value; }
    std::uint16_t next() { return ++m_value; }
    std::uint16_t nextChart() {
        m_value = static_cast<std::uint16_t>(m_value + ((m_value & 1) ? 1 : 2));
        return m_value;
    }
    void set(std::uint16_t v) { m_value = v; }

private:
    std::uint16_t m_value = 0;
};

}  // namespace lq
