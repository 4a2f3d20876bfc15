/*
 * Builds and parses the byte layouts of gateway requests and replies with ByteWriter and
 * ByteReader. Each request starts with the 12-byte header that putHeader writes; each reply starts
 * with the 18-byte GatewayReplyHeader, whose length encodeGatewayReply fills in. Order, trade,
 * position and funds messages carry fixed byte ranges of the in-memory records. slice encodes a
 * whole record and cuts out a range; patch encodes a record, overwrites a range and decodes it
 * back. The record's own encoding therefore defines those wire layouts. Most decoders return
 * nullopt when the reader runs short or when the header's type or length does not match.
 */
#include "trading/gateway_messages.h"


#include <algorithm>
#include <cstring>

namespace lq {
namespace {

// Writes 2 + 4 + 2 + 2 + 2 = 12 bytes: type, length, sequence, value and count. The length is
// narrowed to 32 bits.
void putHeader(ByteWriter& w, std::uint16_t type, std::size_t length, std::uint16_t sequence, std::uint16_t value,
               std::uint16_t count) {
    w.u16(type).u32(static_cast<std::uint32_t>(length)).u16(sequence).u16(value).u16(count);
}

// Always writes exactly width bytes. An 18-byte field keeps the first 18 of 20 characters with no
// terminator, and shorter text is zero-padded.
void putFixed(ByteWriter& w, std::string_view text, std::size_t width) {
    Bytes field(width, 0);
    if (!text.empty()) std::memcpy(field.data(), text.data(), std::min(text.size(), width));
    w.bytes(field);
}

// The bytes of a record from `from` to `to` (exclusive), as encoded.
template <class R>
Bytes slice(const R& rec, std::size_t from, std::size_t to) {
    // to must not exceed the record's encoded size. The whole record is encoded on every call.
    const Bytes all = encodeRecord(rec);
    return Bytes(all.begin() + static_cast<std::ptrdiff_t>(from), all.begin() + static_cast<std::ptrdiff_t>(to));
}

// Overwrites bytes `from`.. of a record with `part` (whatever of it fits the record).
template <class R>
void patch(R& rec, std::size_t from, ByteView part) {
    // from must not exceed the encoded size. Bytes of part beyond the record's end are ignored,
    // and bytes outside the range keep the record's values, since the rest of the buffer is the
    // record's own encoding.
    Bytes all = encodeRecord(rec);
    const std::size_t n = std::min(part.size(), all.size() - from);
    std::memcpy(all.data() + from, part.data(), n);
    ByteReader r(all);
    rec = R::decode(r);
}

}  // namespace

// Extra bytes after the 12 header bytes are ignored. A message shorter than 12 bytes fails the
// ok() check.
std::optional<GatewayRequestHeader> GatewayRequestHeader::decode(ByteView message) {
    ByteReader r(message);
    GatewayRequestHeader h;
    h.type = r.u16();
    h.length = r.u32();
    h.sequence = r.u16();
    h.value = r.u16();
    h.count = r.u16();
    if (!r.ok()) return std::nullopt;
    return h;
}

void GatewayReplyHeader::encode(ByteWriter& w) const {
    // Writes 18 bytes: eight fields of 2 bytes each, except the 4-byte length.
    w.u16(type).u32(length).u16(sequence).u16(value).i16(rows).u16(errorLength).u16(reserved).i16(account);
}

std::optional<GatewayReplyHeader> GatewayReplyHeader::decode(ByteView message) {
    ByteReader r(message);
    GatewayReplyHeader h;
    h.type = r.u16();
    h.length = r.u32();
    h.sequence = r.u16();
    h.value = r.u16();
    h.rows = r.i16();
    h.errorLength = r.u16();
    h.reserved = r.u16();
    h.account = r.i16();
    if (!r.ok()) return std::nullopt;
    return h;
}

// --- requests

Bytes encodeGatewayHello(const GatewayHello& hello) {
    // Layout: the mark byte, then the link id and the password, each as a 16-bit length, the bytes
    // and a zero. Then come version and flags, then the address text, a blank, the MAC (or a
    // second blank when it is empty), and a final zero.
    Bytes out;
    ByteWriter w(out);
    w.u8(gw::kHelloMark);
    w.u16(static_cast<std::uint16_t>(hello.linkId.size())).bytes(asBytes(hello.linkId)).u8(0);
    w.u16(static_cast<std::uint16_t>(hello.linkPassword.size())).bytes(asBytes(hello.linkPassword)).u8(0);
    w.u32(hello.version).u16(hello.flags);
    w.bytes(asBytes(hello.address)).u8(' ');
    if (hello.mac.empty()) w.u8(' ');
    else w.bytes(asBytes(hello.mac));
    w.u8(0);
    return out;
}

std::optional<GatewayHello> decodeGatewayHello(ByteView body) {
    ByteReader r(body);
    if (r.u8() != gw::kHelloMark) return std::nullopt;
    GatewayHello h;
    auto text = [&r](std::string& out) {
        const std::uint16_t n = r.u16();
        const ByteView v = r.view(n);
        out.assign(asChars(v));
        // The length prefix decides where the text ends; the zero after it must still be present.
        return r.u8() == 0 && r.ok();
    };
    if (!text(h.linkId) || !text(h.linkPassword)) return std::nullopt;
    h.version = r.u32();
    h.flags = r.u16();
    if (!r.ok()) return std::nullopt;
    // "address blank mac zero": the address is empty or 8 hex digits.
    const std::string_view rest = asChars(r.rest());
    const auto blank = rest.find(' ');
    // The tail must contain a blank and end in a zero byte.
    if (blank == std::string_view::npos || rest.empty() || rest.back() != 0) return std::nullopt;
    h.address = std::string(rest.substr(0, blank));
    // The MAC is everything between the first blank and the final zero. For "1234 AB\0": size 8,
    // blank at 4, so the MAC is substr(5, 2) = "AB". A lone blank means no MAC was sent.
    std::string mac(rest.substr(blank + 1, rest.size() - blank - 2));
    h.mac = mac == " " ? "" : mac;
    return h;
}

// Each entry takes 39 bytes: hint (2), number (2), account id (18) and password (17). At most 16
// password bytes are copied, so the last byte stays zero.
Bytes encodeGatewayLogin(std::uint16_t sequence, const std::vector<GatewayLoginEntry>& entries) {
    Bytes out;
    out.reserve(kGatewayRequestHead + entries.size() * kGatewayLoginEntry);
    ByteWriter w(out);
    putHeader(w, gw::kLogin, kGatewayRequestHead + entries.size() * kGatewayLoginEntry, sequence, 0,
              static_cast<std::uint16_t>(entries.size()));
    for (const auto& e : entries) {
        w.u16(e.accountHint).i16(e.accountNumber);
        putFixed(w, e.accountId, 18);
        // The password goes straight into the message; no temporary keeps a copy.
        const std::size_t at = out.size();
        out.resize(at + 17, 0);
        std::memcpy(out.data() + at, e.password.data(), std::min<std::size_t>(e.password.size(), 16));
    }
    return out;
}

std::optional<std::vector<GatewayLoginEntry>> decodeGatewayLogin(ByteView message) {
    const auto h = GatewayRequestHeader::decode(message);
    // The header length must equal the exact size for its count and must not exceed the message.
    // For example, count 2 needs 12 + 2 × 39 = 90.
    if (!h || h->type != gw::kLogin || h->count == 0 || h->length > message.size() ||
        h->length != kGatewayRequestHead + std::size_t{h->count} * kGatewayLoginEntry)
        return std::nullopt;
    ByteReader r(message.subspan(kGatewayRequestHead));
    std::vector<GatewayLoginEntry> out(h->count);
    for (auto& e : out) {
        e.accountHint = r.u16();
        e.accountNumber = r.i16();
        e.accountId = r.fixedText(18);
        e.password = r.fixedText(17);
    }
    if (!r.ok()) return std::nullopt;
    return out;
}

namespace {
// Offsets 12-60 of an insert or cancel: bytes 10-58 of the order record.
constexpr std::size_t kOrderFrom = 10, kOrderTo = 59;
}  // namespace

// 61 bytes: the 12-byte header, with the order's decimals as its value, then record bytes 10 to 58
// (49 bytes).
Bytes encodeGatewayInsert(std::uint16_t sequence, const OrderRecord& order) {
    Bytes out;
    out.reserve(kGatewayInsertLength);
    ByteWriter w(out);
    putHeader(w, gw::kInsert, kGatewayInsertLength, sequence, order.decimals, 1);
    w.bytes(slice(order, kOrderFrom, kOrderTo));
    return out;
}

// Same as an insert, plus 12 bytes for remaining volume, order number and system number: 61 + 12 =
// 73.
Bytes encodeGatewayCancel(std::uint16_t sequence, const OrderRecord& order) {
    Bytes out;
    out.reserve(kGatewayCancelLength);
    ByteWriter w(out);
    putHeader(w, gw::kCancel, kGatewayCancelLength, sequence, order.decimals, 1);
    w.bytes(slice(order, kOrderFrom, kOrderTo));
    w.i32(order.remainingVolume).i32(order.orderNumber).i32(order.systemNumber);
    return out;
}

// Accepts only an insert or a cancel whose header length equals the exact size for its type and
// whose message is at least that long.
std::optional<GatewayOrderRequest> decodeGatewayOrderRequest(ByteView message) {
    const auto h = GatewayRequestHeader::decode(message);
    if (!h) return std::nullopt;
    const std::size_t want = h->type == gw::kInsert ? kGatewayInsertLength
                             : h->type == gw::kCancel ? kGatewayCancelLength
                                                      : 0;
    if (want == 0 || h->length != want || message.size() < want) return std::nullopt;
    GatewayOrderRequest out;
    out.header = *h;
    // The 49 bytes after the header are patched into a default OrderRecord; fields outside that
    // range keep their defaults. decimals is then taken from the header value, where the encoder
    // put it.
    patch(out.order, kOrderFrom, message.subspan(kGatewayRequestHead, kOrderTo - kOrderFrom));
    out.order.decimals = static_cast<std::uint8_t>(h->value);
    if (h->type == gw::kCancel) {
        // The cancel's three 32-bit fields follow the 61-byte insert part.
        ByteReader r(message.subspan(kGatewayInsertLength, 12));
        out.order.remainingVolume = r.i32();
        out.order.orderNumber = r.i32();
        out.order.systemNumber = r.i32();
    }
    return out;
}

// 16 bytes: the header, then the account hint and account number.
Bytes encodeGatewayAccountRequest(std::uint16_t type, std::uint16_t sequence, std::uint16_t accountHint,
                                  std::int16_t accountNumber) {
    Bytes out;
    out.reserve(kGatewayQueryLength);
    ByteWriter w(out);
    putHeader(w, type, kGatewayQueryLength, sequence, 0, 1);
    w.u16(accountHint).i16(accountNumber);
    return out;
}

// 59 bytes: header 12 + hint 2 + number 2 + market 1 + instrument 30 + zero 1 + hedge flag 1 +
// price 8 + index 2. The slot travels in the header's value field.
Bytes encodeGatewayMaxVolume(std::uint16_t sequence, const GatewayMaxVolumeRequest& r) {
    Bytes out;
    out.reserve(kGatewayMaxVolumeLength);
    ByteWriter w(out);
    putHeader(w, gw::kMaxVolume, kGatewayMaxVolumeLength, sequence, r.slot, 1);
    w.u16(r.accountHint).i16(r.accountNumber).u8(r.market);
    putFixed(w, r.instrumentId, 30);
    // Hedge (4) when the ticket's speculation flag is clear.
    w.u8(0).u8(r.speculation ? 0 : 4).f64(r.price).i16(r.instrumentIndex);
    return out;
}

// --- replies

Bytes encodeGatewayReply(GatewayReplyHeader header, ByteView payload) {
    Bytes out;
    out.reserve(kGatewayReplyHead + payload.size());
    ByteWriter w(out);
    // Any length the caller set is overwritten, and the count includes the header. A 9-byte
    // payload gives 27.
    header.length = static_cast<std::uint32_t>(kGatewayReplyHead + payload.size());
    header.encode(w);
    w.bytes(payload);
    return out;
}

Bytes encodeGatewayError(std::uint16_t kind, std::uint16_t sequence, std::int16_t account, std::string_view text) {
    GatewayReplyHeader h;
    // Only the high byte of kind is kept, so the result bit is clear and the reply reads as an
    // error.
    h.type = static_cast<std::uint16_t>(kind & 0xFF00);
    h.sequence = sequence;
    h.account = account;
    h.errorLength = static_cast<std::uint16_t>(text.size());
    return encodeGatewayReply(h, asBytes(text));
}

// 2 type bytes + 4 length bytes + 5 state bytes + 5 × 4 time bytes = 31, which matches
// kGatewayLinkReadyLength.
Bytes encodeGatewayLinkReady(const GatewayLinkReady& ready) {
    Bytes out;
    ByteWriter w(out);
    w.u16(gw::kLinkStatus | gw::kLinkReady).u32(kGatewayLinkReadyLength);
    for (auto s : ready.states) w.u8(s);
    for (auto t : ready.times) w.i32(t);
    return out;
}

Bytes encodeGatewayLinkStatus(std::uint8_t subType, std::uint8_t byte6, std::uint8_t byte7) {
    Bytes out;
    ByteWriter w(out);
    // Always 8 bytes: type, a length of 8, then the two given bytes.
    w.u16(static_cast<std::uint16_t>(gw::kLinkStatus | subType)).u32(8).u8(byte6).u8(byte7);
    return out;
}

// Neither the type nor the length is checked. The first 6 bytes are skipped as the type and length
// fields.
GatewayLinkReady decodeGatewayLinkReady(ByteView message) {
    GatewayLinkReady out;
    ByteReader r(message);
    r.skip(6);
    for (auto& s : out.states) s = r.u8();
    for (auto& t : out.times) t = r.i32();
    return out;
}

// Payload: an 8-byte name and 13 zero bytes. The trading day therefore lands at message offset 18
// + 8 + 13 = 39.
Bytes encodeGatewayLoginOk(std::uint16_t sequence, std::int16_t account, std::string_view customerName,
                           std::int32_t tradingDay) {
    GatewayReplyHeader h;
    h.type = gw::kLoginResult | gw::kResultOk;
    h.sequence = sequence;
    h.account = account;
    Bytes payload;
    ByteWriter w(payload);
    putFixed(w, customerName, 8);
    putFixed(w, {}, 13);  // message offsets 26-38: not used by the terminal
    w.i32(tradingDay);
    return encodeGatewayReply(h, payload);
}

// Each row is a fixed byte range starting at record byte 14. The apply functions write back at
// most the row size and leave the rest of the record as it was.
Bytes gatewayOrderRow(const OrderRecord& order) { return slice(order, 14, 14 + kGatewayOrderRow); }
void applyGatewayOrderRow(OrderRecord& order, ByteView row) { patch(order, 14, row.first(std::min(row.size(), kGatewayOrderRow))); }
Bytes gatewayTradeRow(const TradeRecord& trade) { return slice(trade, 14, 14 + kGatewayTradeRow); }
void applyGatewayTradeRow(TradeRecord& trade, ByteView row) { patch(trade, 14, row.first(std::min(row.size(), kGatewayTradeRow))); }
Bytes gatewayPositionRowA(const PositionRecord& p) { return slice(p, 14, 14 + kGatewayPositionRowA); }
void applyGatewayPositionRowA(PositionRecord& p, ByteView row) {
    patch(p, 14, row.first(std::min(row.size(), kGatewayPositionRowA)));
}
// The funds block starts at byte 0 of AccountFunds, unlike the rows.
Bytes gatewayFundsBlock(const AccountFunds& funds) { return slice(funds, 0, kGatewayFundsBlock); }
void applyGatewayFundsBlock(AccountFunds& funds, ByteView block) {
    patch(funds, 0, block.first(std::min(block.size(), kGatewayFundsBlock)));
}

// 1 + 31 + 4 × 4 + 4 × 8 + 1 = 81 bytes, which matches kGatewayPositionRowB.
Bytes GatewayPositionRowB::encode() const {
    Bytes out;
    out.reserve(kGatewayPositionRowB);
    ByteWriter w(out);
    w.u8(market);
    putFixed(w, instrumentId, 31);
    w.i32(volume).i32(todayVolume).i32(closable).i32(second);
    w.f64(openAverage).f64(markToMarket).f64(floating).f64(lastPrice).u8(flags);
    return out;
}

std::optional<GatewayPositionRowB> GatewayPositionRowB::decode(ByteView row) {
    // Rows shorter than 81 bytes are refused before any read; extra bytes are ignored.
    if (row.size() < kGatewayPositionRowB) return std::nullopt;
    ByteReader r(row);
    GatewayPositionRowB b;
    b.market = r.u8();
    b.instrumentId = r.fixedText(31);
    b.volume = r.i32();
    b.todayVolume = r.i32();
    b.closable = r.i32();
    b.second = r.i32();
    b.openAverage = r.f64();
    b.markToMarket = r.f64();
    b.floating = r.f64();
    b.lastPrice = r.f64();
    b.flags = r.u8();
    if (!r.ok()) return std::nullopt;
    return b;
}

// Payload: 9 zero bytes (offsets 18-26), a 16-bit text offset of 0 at offset 27, the 16-bit length
// at 29, and the text from 31.
Bytes encodeGatewayText(std::int16_t account, std::string_view text) {
    GatewayReplyHeader h;
    h.type = gw::kText | gw::kResultOk;
    h.account = account;
    Bytes payload;
    ByteWriter w(payload);
    putFixed(w, {}, 9);  // message offsets 18-26
    w.u16(0).u16(static_cast<std::uint16_t>(text.size())).bytes(asBytes(text));
    return encodeGatewayReply(h, payload);
}

// The text starts offset bytes after byte 31. For example, offset 0 and length 5 need a message of
// at least 36 bytes; both values are 16-bit, so the sum cannot overflow.
std::optional<std::string> decodeGatewayText(ByteView message) {
    ByteReader r(message);
    if (!r.seek(27)) return std::nullopt;
    const std::uint16_t offset = r.u16();
    const std::uint16_t length = r.u16();
    if (!r.ok() || 31u + offset + length > message.size()) return std::nullopt;
    return std::string(asChars(message.subspan(31u + offset, length)));
}

}  // namespace lq
