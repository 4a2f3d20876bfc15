#pragma once
// What the terminal does with each message of the trade gateway: a headless dispatcher that
// changes the trade store under its locks and reports the rest through hooks (the transport posts
// them to the user-interface loop). It runs on the link's I/O thread; the clock is given, so unit
// tests drive it with a fake one.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/bytes.h"
#include "trading/account_record.h"
#include "trading/account_transport.h"
#include "trading/gateway_messages.h"
#include "trading/trade_manager.h"

namespace lq {

// The margin rate a maximum-volume answer implies: available funds ÷ price ÷ lots multiplier (0
// counts as 1) ÷ volume; 0 when the volume, the price or the funds are not above 0.
double gatewayMarginRate(double available, double price, std::int32_t multiplier, std::int32_t volume);
// Keeps a derived rate in an account's margin-rate list: an instrument without an entry gets one;
// an entry is overwritten only when the available funds are now above those it was derived from.
void keepGatewayMarginRate(std::vector<MarginRateEntry>& list, const InstrumentRef& instrument, double rate,
                           double available);

class GatewayReplyHandler {
public:
    struct Hooks {
        std::function<void()> linkReady;                          // send the trade login now
        std::function<void(bool ok, std::string reason)> loginResult;
        std::function<void(std::string text)> progress;           // login progress window
        std::function<void(std::string text, int level)> message; // trade message log (GBK)
        std::function<void(std::string text, Bytes raw)> errorReply;  // error log + raw bytes
        std::function<void(QueryKind kind)> query;                // ask for a list
        std::function<void(std::string text)> statement;
        std::function<void(std::string text)> textBox;            // 0x8C00
        std::function<void()> positionsChanged;                   // the last row of a positions reply
        std::function<void()> ordersEnded;                        // the end of an orders reply
        std::function<void(QueryKind kind)> listEnded;            // a list reply is complete
        std::function<void(std::int32_t orderIndex, std::string reason)> orderRefused;
        std::function<void(int slot, std::int16_t instrumentIndex, std::int32_t volume)> maxVolume;
    };

    // `account`: the identity the login names (its number is what replies must carry).
    GatewayReplyHandler(TradeManager& store, const AccountIdentity& account, Hooks hooks,
                        std::function<std::int64_t()> now, PositionInstrumentLookup lookup = {},
                        InstrumentIndexLookup instrumentAt = {});

    // One whole message (a frame's body, or an opened envelope); anything malformed is dropped.
    void handle(ByteView message);

    std::int32_t accountIndex() const { return m_accountIndex; }
    const AccountIdentity& account() const { return m_account; }
    // Messages dropped as malformed or not for this account (statistics and tests).
    std::uint64_t dropped() const { return m_dropped; }

private:
    void linkStatus(const GatewayReplyHeader& h, ByteView message);
    void loginResult(const GatewayReplyHeader& h, ByteView message, ByteView payload);
    void tradingCode(const GatewayReplyHeader& h);
    void orderAck(const GatewayReplyHeader& h, ByteView payload, ByteView message);
    void cancelAck(const GatewayReplyHeader& h, ByteView message);
    void orderStatus(const GatewayReplyHeader& h, ByteView payload, ReturnOrigin origin);
    void tradeReturn(const GatewayReplyHeader& h, ByteView payload, bool live);
    void positionsA(const GatewayReplyHeader& h, ByteView payload);
    void positionsB(const GatewayReplyHeader& h, ByteView payload);
    void funds(ByteView payload);
    void maxVolume(const GatewayReplyHeader& h, ByteView payload);
    void ensureAccount();
    void say(std::string text, int level);
    void listEnded(QueryKind kind) {
        if (m_hooks.listEnded) m_hooks.listEnded(kind);
    }
    void errorReply(std::string text, ByteView message);
    std::int32_t now32() const { return static_cast<std::int32_t>(m_now()); }

    TradeManager& m_store;
    AccountIdentity m_account;
    Hooks m_hooks;
    std::function<std::int64_t()> m_now;
    PositionInstrumentLookup m_lookup;
    InstrumentIndexLookup m_instrumentAt;
    std::atomic<std::int32_t> m_accountIndex{-1};  // set on the I/O thread, read anywhere
    std::uint64_t m_dropped = 0;
};

}  // namespace lq
