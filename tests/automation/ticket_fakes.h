/*
 * A fake market, account store and order sink that the order ticket reads and writes through its
 * interfaces, so tests can drive a ticket with keys alone. Contracts and quotes sit in maps keyed
 * by code, and tests change them after a ticket is open, then call quoteUpdate or
 * estimatesRefreshed. The accounts fake hands back its whole list for any instrument and records
 * every margin-rate question. The sink records every placement and answers with the refuse text,
 * so tests can check what reached order entry and make it fail on demand.
 */
#pragma once
// A fake market and trade store for the order ticket: a few contracts with hand-set quotes, and
// accounts with positions and margin rates, so that tests drive the ticket with keys alone.

#include <map>
#include <string>
#include <vector>

#include "automation/order_ticket_model.h"

namespace lq::test {

struct FakeMarket : TicketMarket {
    std::map<std::string, TicketContract> contracts;
    std::map<std::string, TicketQuote> quotes;  // by instrument ID
    std::vector<std::string> cared;

    // A futures contract: market byte, code, decimals, tick, multiplier, default lots/stop points.
    TicketContract& add(std::uint8_t market, const std::string& code, std::uint8_t decimals, double tick,
                        std::int32_t multiplier, std::int32_t defaultLots = 1, std::int16_t stopPoints = 0) {
        TicketContract c;
        // The index is the number of contracts already added. Adding a code again overwrites its
        // entry but gives it a new index.
        c.instrument.key = InstrumentKey::make(market, code);
        c.instrument.index = static_cast<std::int16_t>(contracts.size());
        c.instrumentId = code;
        c.decimals = decimals;
        // Decimals of 0 give a divisor of 1, 1 gives 10, and anything higher gives 100.
        c.divisor = decimals == 0 ? 1 : (decimals == 1 ? 10 : 100);
        c.variety.priceTick = tick;
        c.variety.multiplier = multiplier;
        c.variety.defaultLots = defaultLots;
        c.variety.defaultStopLoss = stopPoints;
        return contracts[code] = c;
    }
    std::optional<TicketContract> contract(std::string_view code) const override {
        auto it = contracts.find(std::string(code));
        if (it == contracts.end()) return std::nullopt;
        return it->second;
    }
    std::optional<TicketQuote> quote(const InstrumentRef& ref) const override {
        // Quotes are found by the code text in the instrument's key, so setting quotes[code] after
        // opening is enough for the next quoteUpdate.
        auto it = quotes.find(std::string(ref.key.codeText()));
        if (it == quotes.end()) return std::nullopt;
        return it->second;
    }
    void care(const InstrumentRef& ref) override { cared.emplace_back(ref.key.codeText()); }
};

struct FakeAccounts : TicketAccounts {
    std::vector<TicketAccount> list;
    std::vector<std::int32_t> rateQueries;
    std::vector<MarginRateQuestion> rateQuestions;
    // The instrument is ignored, and every call returns a copy of the whole list, margin rates
    // included.
    std::vector<TicketAccount> accounts(const InstrumentRef&) const override { return list; }
    void queryMarginRate(std::int32_t storeIndex, const MarginRateQuestion& q) override {
        rateQueries.push_back(storeIndex);
        rateQuestions.push_back(q);
    }
    // The store index is the account's zero-based position and the account number its one-based
    // position, so tests can predict both from the order of adds.
    TicketAccount& add(const std::string& id, double available, ClosableLots closable = {}, double rate = 0) {
        TicketAccount a;
        a.label = id + "-_@demo";
        a.storeIndex = static_cast<std::int32_t>(list.size());
        a.accountNumber = static_cast<std::int16_t>(list.size() + 1);
        a.available = available;
        a.closable = closable;
        a.marginRate = rate;
        list.push_back(a);
        return list.back();
    }
};

struct Placed {
    TicketState ticket;
    std::int32_t account;
    std::int32_t volume;
    std::uint32_t extraFlags;
};

struct RecordingSink : TicketOrderSink {
    std::vector<Placed> placed;
    std::string refuse;  // order entry's answer
    std::string place(const TicketState& t, std::int32_t a, std::int32_t v, std::uint32_t x) override {
        placed.push_back({t, a, v, x});
        // An empty refuse means accepted. Any other text becomes the ticket's Refused reply.
        return refuse;
    }
};

}  // namespace lq::test
