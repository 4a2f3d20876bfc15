/*
 * Builds order records from order requests, hands out request references from a process-wide
 * counter, and maps an exchange instrument ID to a market code by its product letters. The counter
 * is atomic, so any thread may take a reference, and start() overwrites it outright.
 * makeOrderFromRequest only copies and stamps fields: it neither sends nor stores the record.
 */
#include "trading/order_request.h"

#include <algorithm>
#include <atomic>
#include <cctype>

#include "trading/trade_codes.h"

namespace lq {
namespace {
std::atomic<std::uint32_t> g_sequence{1000};
}  // namespace

void RequestSequence::start(int taIndex) { g_sequence.store(static_cast<std::uint32_t>(taIndex) + 1000u); }
// fetch_add returns the old value, so adding 1 yields the value just stored. After start(5) the
// counter holds 1005, next() gives 1006, and current() then reads 1006. Both casts keep only 16
// bits, so a counter of 65536 reads as 0.
std::uint16_t RequestSequence::next() { return static_cast<std::uint16_t>(g_sequence.fetch_add(1) + 1); }
std::uint16_t RequestSequence::current() { return static_cast<std::uint16_t>(g_sequence.load()); }

OrderRecord makeOrderFromRequest(const OrderRequest& request, std::int32_t requestRef, std::int32_t now) {
    OrderRecord o;
    o.id.instrument = request.instrument;
    o.id.accountHint = request.accountHint;
    o.id.accountNumber = request.accountNumber;
    o.id.market = request.market;
    // The ID is cut to one less than the field's size before setField stores it, so a longer ID is
    // truncated.
    setField(o.id.instrumentId, std::string_view(request.instrumentId).substr(0, o.id.instrumentId.size() - 1));
    // Outside SHFE and INE a close-today becomes a plain close here, so the record holds the flags
    // that are actually sent.
    o.flags = flagsForExchange(request.flags, request.market);
    o.price = request.price;
    o.volume = request.volume;
    o.remainingVolume = request.volume;
    o.state = OrderState::kSent;
    o.requestRef = requestRef;
    o.decimals = request.decimals;
    o.sendTime = now;
    o.orderType = request.orderType;
    return o;
}

std::uint8_t marketOfInstrumentId(std::string_view id) {
    std::string letters;
    for (char c : id) {
        // Only the leading run of letters counts. "cu2405" gives "cu", and an ID that begins with
        // a digit leaves the run empty and returns 0.
        if (!std::isalpha(static_cast<unsigned char>(c))) break;
        letters += c;
    }
    if (letters.empty()) return 0;
    struct Product {
        const char* letters;
        std::uint8_t market;
    };
    // The listed products of the five futures exchanges. Letters are case-sensitive: CZCE and CFFEX
    // write theirs in capitals, the others in small letters.
    static constexpr Product kProducts[] = {
        // SHFE
        {"cu", '0'}, {"al", '0'}, {"zn", '0'}, {"pb", '0'}, {"ni", '0'}, {"sn", '0'}, {"au", '0'}, {"ag", '0'},
        {"rb", '0'}, {"wr", '0'}, {"hc", '0'}, {"ss", '0'}, {"fu", '0'}, {"bu", '0'}, {"ru", '0'}, {"sp", '0'},
        {"ao", '0'}, {"br", '0'},
        // DCE
        {"a", '1'}, {"b", '1'}, {"m", '1'}, {"y", '1'}, {"p", '1'}, {"c", '1'}, {"cs", '1'}, {"jd", '1'},
        {"rr", '1'}, {"l", '1'}, {"v", '1'}, {"pp", '1'}, {"j", '1'}, {"jm", '1'}, {"i", '1'}, {"eg", '1'},
        {"eb", '1'}, {"pg", '1'}, {"lh", '1'}, {"fb", '1'}, {"bb", '1'},
        // CZCE
        {"SR", '2'}, {"CF", '2'}, {"CY", '2'}, {"TA", '2'}, {"MA", '2'}, {"FG", '2'}, {"OI", '2'}, {"RM", '2'},
        {"ZC", '2'}, {"SF", '2'}, {"SM", '2'}, {"AP", '2'}, {"CJ", '2'}, {"UR", '2'}, {"SA", '2'}, {"PF", '2'},
        {"PK", '2'}, {"WH", '2'}, {"PM", '2'}, {"RI", '2'}, {"LR", '2'}, {"JR", '2'}, {"RS", '2'}, {"SH", '2'},
        {"PX", '2'},
        // INE
        {"sc", '3'}, {"lu", '3'}, {"nr", '3'}, {"bc", '3'}, {"ec", '3'},
        // CFFEX
        {"IF", '5'}, {"IH", '5'}, {"IC", '5'}, {"IM", '5'}, {"T", '5'}, {"TF", '5'}, {"TS", '5'}, {"TL", '5'},
    };
    // The whole run must equal a product, so "cs2409" matches "cs" (DCE) and not "c". "CU2405"
    // finds nothing because case matters.
    for (const auto& p : kProducts)
        if (letters == p.letters) return p.market;
    return 0;
}

}  // namespace lq
