// The order ticket driven by keys against a fake market: the layouts and focus order, the keyboard
// rules, following the quotes, the estimates, the exit instructions, collecting and placing, the
// modification modes and the multi-account ticket.

#include <gtest/gtest.h>

#include "automation/order_ticket_model.h"
#include "platform/gbk.h"
#include "ticket_fakes.h"

namespace lq {
namespace {

using F = TicketField;
using K = TicketKey;
using test::FakeAccounts;
using test::FakeMarket;
using test::RecordingSink;

// Each test sets the market, accounts, settings and memory before it opens a ticket. The ticket
// later reads quote changes on quoteUpdate and writes back into memory (lastAccount), so these
// members outlive every ticket a test opens.
struct Ticket : ::testing::Test {
    FakeMarket market;
    FakeAccounts accounts;
    RecordingSink sink;
    // Carries the link mode into a ticket and the last account out of it, across the tickets one
    // test opens.
    TicketMemory memory;
    TicketSettings settings;

    void SetUp() override {
        // The add arguments are market byte, code, decimals, tick, multiplier and default lots.
        // Copper has no decimals, a tick of 10 and a multiplier of 5.
        market.add('0', "cu2405", 0, 10, 5);         // SHFE copper: whole yuan, tick 10
        // No quote is set for soybean meal, so tests can see a ticket that has no quote.
        market.add('1', "m2405", 0, 1, 10, 2);       // DCE soybean meal, default 2 lots
        // With one decimal the divisor is 10, so a raw price of 40000 shows as "4000.0".
        market.add('5', "IF2406", 1, 0.2, 300);      // CFFEX index future: one decimal, tick 0.2
        // The day's high of 68200 feeds the margin estimate. The limits stop the linked price from
        // going past them.
        market.quotes["cu2405"] = {.last = 68010, .high = 68200, .low = 67800, .bid = 68000, .bidVolume = 7,
                                   .ask = 68010, .askVolume = 3, .upperLimit = 71400, .lowerLimit = 64600};
    }
    // Gives a ticket that has not been opened yet, for the modification tests that must pass a
    // record to open.
    std::unique_ptr<OrderTicketModel> make() {
        return std::make_unique<OrderTicketModel>(market, accounts, sink, settings, memory);
    }
    std::unique_ptr<OrderTicketModel> open(TicketOpen req) {
        auto t = make();
        t->open(req);
        return t;
    }
    // Side 0 buys and 1 sells. A raw price and lots of 0 leave the ticket to fill both from the
    // quote, the close rules or the variety.
    static TicketOpen order(std::string code, std::uint8_t side = 0, std::int64_t rawPrice = 0, std::int32_t lots = 0) {
        TicketOpen r;
        r.contractText = std::move(code);
        r.side = side;
        r.rawPrice = rawPrice;
        r.lots = lots;
        return r;
    }
};

// On SHFE a sell close with 3 of 5 longs opened today closes today's 3 lots. On DCE it closes all
// 5. A buy closes the 4 shorts. With offset only, the variety's default of 2 lots is kept.
TEST_F(Ticket, CloseRequestChoosesOffsetAndLotsByExchange) {
    struct Case {
        const char* code;
        std::uint8_t side;
        bool offsetOnly;
        TicketOffset offset;
        std::int32_t lots;
        const char* caption;
    } cases[] = {
        {"cu2405", 1, false, TicketOffset::CloseToday, 3, "平今仓"},  // SHFE: today's lots first
        {"m2405", 1, false, TicketOffset::Close, 5, "平仓"},          // DCE: no close-today
        {"cu2405", 0, false, TicketOffset::Close, 4, "平仓"},         // buying closes the 4 shorts (none today)
        {"m2405", 1, true, TicketOffset::Close, 2, "平仓"},           // offset only: the default lots
    };
    // Clearing the list keeps the one account at store index 0 and account number 1 in every case.
    for (const Case& c : cases) {
        accounts.list.clear();
        accounts.add("8001", 1e6, {.longTotal = 5, .shortTotal = 4, .longToday = 3, .shortToday = 0});
        TicketOpen r = order(c.code, c.side);
        r.closeRequest = true;
        r.closeOffsetOnly = c.offsetOnly;
        auto t = open(r);
        SCOPED_TRACE(c.code);
        EXPECT_EQ(t->state().offset, c.offset);
        EXPECT_EQ(t->edit(F::Lots).text, std::to_string(c.lots));
        EXPECT_EQ(t->sendCaption(), gbk(c.caption));
    }
}

// The limits lie one tick outside the bid and ask, so mode 4 (two ticks past the touch) shows the
// clamp.
TEST_F(Ticket, LinkedPriceFollowsTheModeAndStopsAtTheLimits) {
    market.add('0', "al2405", 0, 1, 5);
    market.quotes["al2405"] = {.last = 3995, .bid = 3990, .ask = 4000, .upperLimit = 4001, .lowerLimit = 3989};
    // Mode 4 moves priceMoreDots (2) ticks past the touch. Mode 5 moves guajiaMoreDots (1) tick
    // inside it: a buy at bid 3990 + 1 = 3991, a sell at ask 4000 - 1 = 3999.
    settings.priceMoreDots = 2;
    settings.guajiaMoreDots = 1;
    struct Case {
        std::uint8_t mode, side;
        const char* price;
    } cases[] = {
        {1, 0, "4000"}, {1, 1, "3990"}, {2, 0, "3990"}, {2, 1, "4000"}, {3, 0, "3995"},
        {4, 0, "4001"},  // ask 4000 + 2 ticks = 4002, held at the upper limit 4001
        {4, 1, "3989"},  // bid 3990 - 2 ticks held at the lower limit
        {5, 0, "3991"}, {5, 1, "3999"},
    };
    for (const Case& c : cases) {
        memory.linkMode = c.mode;
        // The caller's price of 3000 is always replaced, because the first quote fills the price.
        auto t = open(order("al2405", c.side, 3000));
        // The trace shows mode times ten plus side, so 41 is mode 4 selling.
        SCOPED_TRACE(int(c.mode) * 10 + c.side);
        EXPECT_EQ(t->edit(F::Price).text, c.price);
    }
}

// In mode 1 a buy follows the ask until a key changes the price.
TEST_F(Ticket, LinkFollowsPushesUntilThePriceIsChangedByHand) {
    memory.linkMode = 1;
    auto t = open(order("cu2405", 0, 60000));
    EXPECT_EQ(t->edit(F::Price).text, "68010");  // the first quote replaces the caller's price
    market.quotes["cu2405"].ask = 68050;
    t->quoteUpdate();
    EXPECT_EQ(t->edit(F::Price).text, "68050");
    t->focus(F::Price);
    // One tick of 10 up from the linked 68050 gives 68060. Setting the price by hand sets the link
    // mode to 0.
    t->key(K::Right);  // one tick up by hand: the link box goes back to "不联动"
    EXPECT_EQ(t->edit(F::Price).text, "68060");
    EXPECT_EQ(t->state().linkMode, 0);
    market.quotes["cu2405"].ask = 68100;
    // Unlinked, the next push still updates the quote labels but leaves the price at 68060.
    t->quoteUpdate();
    EXPECT_EQ(t->edit(F::Price).text, "68060");
    EXPECT_EQ(t->quoteLabels().ask, "68100");
}

// Even in mode 0 the first quote fills a sell at the bid. With no quote, the caller's 3000 stays
// and the labels are empty.
TEST_F(Ticket, FirstQuoteFillsThePriceEvenUnlinkedAndAMissingQuoteLeavesIt) {
    memory.linkMode = 0;
    auto t = open(order("cu2405", 1, 60000));
    EXPECT_EQ(t->edit(F::Price).text, "68000");  // sell at the bid, by the rule of mode 1
    auto u = open(order("m2405", 0, 3000));     // no quote yet
    EXPECT_EQ(u->edit(F::Price).text, "3000");
    EXPECT_EQ(u->quoteLabels().ask, "");
}

TEST_F(Ticket, ExitBoxesStartFromThePriceAndTheVarietyPoints) {
    market.quotes["IF2406"] = {.last = 40000, .upperLimit = 44000, .lowerLimit = 36000};
    auto t = open(order("IF2406", 0, 40000));  // a buy at 4000.0
    t->setLinkMode(0);
    t->focus(F::Price);
    t->typeText("");  // nothing typed: the price stays
    t->setExitBox(ExitFlag::kStopLoss, true);
    EXPECT_EQ(t->edit(F::StopLossPrice).text, "3996.0");  // 20 ticks of 0.2 below: points are 0
    EXPECT_EQ(t->focused(), F::StopLossPrice);
    t->setExitBox(ExitFlag::kTakeProfit, true);
    EXPECT_EQ(t->edit(F::TakeProfitPrice).text, "4004.0");
    // The trigger starts at the order price. Its condition follows the side, 0 for a buy and 1 for
    // a sell. Focus moves to the condition box.
    t->setExitBox(ExitFlag::kTrigger, true);
    EXPECT_EQ(t->edit(F::TriggerPrice).text, "4000.0");
    EXPECT_EQ(t->state().triggerCondition, 0);  // "<=" for a buy
    EXPECT_EQ(t->focused(), F::Condition);
    t->setSide(1);
    EXPECT_EQ(t->state().triggerCondition, 1);
    // A close drops the stop-loss, take-profit and trailing boxes and shows "反手" (not with a trigger).
    t->setOffset(TicketOffset::Close);
    // After a switch to close, only the trigger flag is left, and the reverse button stays hidden
    // until the trigger box is cleared.
    EXPECT_EQ(t->state().exitFlags, ExitFlag::kTrigger);
    EXPECT_FALSE(t->fieldVisible(F::Reverse));
    t->setExitBox(ExitFlag::kTrigger, false);
    EXPECT_TRUE(t->fieldVisible(F::Reverse));
}

// With the LinkedDefaultStop switch and a linked price, the stop-loss box is ticked at the
// variety's 30 points: 68010 - 30 × 10 = 67710.
TEST_F(Ticket, LinkedOpeningTicksTheDefaultStopAndKeepsItBesideThePrice) {
    settings.switches.bytes[TradeSwitches::LinkedDefaultStop] = 1;
    market.contracts["cu2405"].variety.defaultStopLoss = 30;
    memory.linkMode = 1;
    auto t = open(order("cu2405", 0));
    EXPECT_TRUE(t->state().exitFlags & ExitFlag::kStopLoss);
    EXPECT_EQ(t->edit(F::StopLossPrice).text, "67710");  // 68010 - 30 ticks of 10
}

// Lots step by one from 1 to 2. Two Lefts stop at the floor of 1, not 0, and addLots(20) then
// gives 21.
TEST_F(Ticket, LotsAndPriceKeysStepAndNeverGoBelowTheirFloor) {
    auto t = open(order("cu2405", 0, 0, 1));
    t->setLinkMode(0);
    t->focus(F::Lots);
    t->key(K::Right);
    EXPECT_EQ(t->edit(F::Lots).text, "2");
    t->key(K::Left);
    t->key(K::Left);
    EXPECT_EQ(t->edit(F::Lots).text, "1");
    t->addLots(20);
    EXPECT_EQ(t->edit(F::Lots).text, "21");
    // The quote is removed so the caller's price of 10 stays. Two Lefts of tick 10 go 10 → 0 → 0,
    // so the price floor is 0.
    market.quotes.erase("cu2405");
    auto p = open(order("cu2405", 0, 10, 1));  // price 10, tick 10
    p->focus(F::Price);
    p->key(K::Left);
    p->key(K::Left);
    EXPECT_EQ(p->edit(F::Price).text, "0");
}

// PriceAfterLots swaps Price and Lots both in the first focus and in the focus order. Enter moves
// forward one field and Up moves back.
TEST_F(Ticket, EnterAndArrowsWalkTheFieldsOfBothLayouts) {
    for (bool after : {false, true}) {
        settings.switches.bytes[TradeSwitches::PriceAfterLots] = after;
        settings.switches.bytes[TradeSwitches::SimpleTicket] = 1;
        auto t = open(order("cu2405"));
        EXPECT_EQ(t->focused(), after ? F::Lots : F::Price);
        t->key(K::Enter);
        EXPECT_EQ(t->focused(), after ? F::Price : F::Lots);
        t->key(K::Up);
        EXPECT_EQ(t->focused(), after ? F::Lots : F::Price);
        std::vector<F> expect = {F::Account, F::Contract, F::Side, F::Offset, F::Hedge};
        expect.push_back(after ? F::Lots : F::Price);
        expect.push_back(after ? F::Price : F::Lots);
        for (F f : {F::OrderType, F::LinkMode, F::Send, F::PreSet, F::Cancel}) expect.push_back(f);
        EXPECT_EQ(t->focusOrder(), expect);
    }
}

// Side takes '1' for buy and '3' for sell. Offset takes '3' for close-today. Order type and link
// mode take the digit minus one ('2' → 1, '5' → 4).
TEST_F(Ticket, ComboBoxesTakeDigitsAndArrows) {
    auto t = open(order("cu2405"));
    t->focus(F::Side);
    t->key(K::Char, '3');
    EXPECT_EQ(t->state().side, 1);
    // Each side has its own colour value, checked again after '1' switches back to a buy.
    EXPECT_EQ(t->sideColour(), 0xA0C0FFu);
    t->key(K::Char, '1');
    EXPECT_EQ(t->sideColour(), 0xFF7F80u);
    // Right on the last side entry stays at sell (1) and does not wrap.
    t->key(K::Right);
    EXPECT_EQ(t->state().side, 1);
    t->focus(F::Offset);
    t->key(K::Char, '3');
    EXPECT_EQ(t->state().offset, TicketOffset::CloseToday);
    EXPECT_EQ(t->sendCaption(), gbk("平今仓"));
    t->focus(F::OrderType);
    t->key(K::Char, '2');
    EXPECT_EQ(t->state().orderType, 1);  // "FAK", the second entry
    t->focus(F::LinkMode);
    t->key(K::Char, '5');
    EXPECT_EQ(t->state().linkMode, 4);
}

// On the contract field Esc does nothing and leaves the ticket open, because Esc belongs to the
// code-input box.
TEST_F(Ticket, ContractFieldOpensTheCodeInputAndSwallowsEsc) {
    auto t = open(order("cu2405"));
    t->focus(F::Contract);
    EXPECT_EQ(t->key(K::Escape).kind, TicketReply::Kind::None);
    EXPECT_TRUE(t->visible());
    // A typed character opens the code input with that character. Left opens it with the current
    // code.
    auto r = t->key(K::Char, 'a');
    EXPECT_EQ(r.kind, TicketReply::Kind::CodeInput);
    EXPECT_EQ(r.text, "a");
    r = t->key(K::Left);
    EXPECT_EQ(r.text, "cu2405");  // Left and Backspace start from the current text
    // An unknown code returns a message and keeps the focus on the contract. A known one returns
    // an empty string, loads the new variety's default lots and subscribes the contract, so it is
    // the last entry in cared.
    EXPECT_EQ(t->changeContract("zz9999"), gbk("合约输入有误!"));
    EXPECT_EQ(t->focused(), F::Contract);
    EXPECT_EQ(t->changeContract("m2405"), "");
    EXPECT_EQ(t->state().instrumentId, "m2405");
    EXPECT_EQ(t->edit(F::Lots).text, "2");  // the variety's default lots
    EXPECT_EQ(market.cared.back(), "m2405");
}

// Each field shows its own hint, and Hedge has none.
TEST_F(Ticket, HintLineFollowsTheFocus) {
    auto t = open(order("cu2405"));
    const std::pair<F, const char*> hints[] = {
        {F::Side, "1.买 3.卖  或 ←→键切换"},
        {F::Offset, "1.开仓 2.平仓 3.平今仓  或 ←→键切换"},
        {F::Contract, "合约输入框出现时, Esc键取消该框"},
        {F::Lots, "←→键调整手数,或点击可开手数/可平"},
        {F::Price, "←→键调整,或点击买价/卖价/涨停/跌停"},
        {F::Hedge, ""},
    };
    for (auto [f, text] : hints) {
        t->focus(f);
        EXPECT_EQ(t->hint(), gbk(text));
    }
    // Ticking the trigger moves the focus to the condition box, so the condition hint shows. While
    // the trigger is set, the Price hint changes.
    t->setExitBox(ExitFlag::kTrigger, true);
    EXPECT_EQ(t->hint(), gbk("←→键切换: >= <="));
    t->focus(F::Price);
    EXPECT_EQ(t->hint(), gbk("委托价为0时,取触发时买/卖价为委托价"));
}

// With priceMaskDigits 2 the last two digits and the decimal point are selected, so "5.4" replaces
// "0.2" in "4000.2" to give "4005.4". Typing drops the link (mode 0).
TEST_F(Ticket, TypingReplacesTheSelectedDigitsOfThePrice) {
    settings.priceMaskDigits = 2;
    market.quotes["IF2406"] = {.last = 40000, .bid = 40000, .ask = 40002};
    auto t = open(order("IF2406", 0));
    EXPECT_EQ(t->edit(F::Price).text, "4000.2");
    // Two digits and the decimal point are selected ("0.2"): the keys typed replace them.
    t->typeText("5.4");
    EXPECT_EQ(t->edit(F::Price).text, "4005.4");
    EXPECT_EQ(t->state().linkMode, 0);
    t->focus(F::Lots);
    // The lots field is selected whole, so "12" replaces the default 1.
    t->typeText("12");
    EXPECT_EQ(t->edit(F::Lots).text, "12");  // the lots field is selected whole
}

// The request asks for account number 2, which is store index 1 in the placement. The price is the
// bid, 68000, because this is a sell.
TEST_F(Ticket, SendPlacesTheCollectedTicketAndClosesUnlessKept) {
    accounts.add("8001", 1e6);
    accounts.add("8002", 1e6);
    TicketOpen req = order("cu2405", 1, 0, 0);
    req.hasAccount = true;
    req.accountNumber = 2;
    auto t = open(req);
    t->focus(F::Lots);
    t->typeText("3");
    t->focus(F::Send);
    auto r = t->key(K::Enter);
    EXPECT_EQ(r.kind, TicketReply::Kind::Sent);
    ASSERT_EQ(sink.placed.size(), 1u);
    EXPECT_EQ(sink.placed[0].account, 1);
    EXPECT_EQ(sink.placed[0].volume, 3);
    EXPECT_DOUBLE_EQ(sink.placed[0].ticket.price, 68000);
    EXPECT_EQ(sink.placed[0].ticket.entryMode, EntryMode::kSendNow);
    // Without KeepTicket the ticket hides after a send and remembers its account in memory.
    EXPECT_FALSE(t->visible());
    EXPECT_EQ(memory.lastAccount, 1);  // remembered for the next ticket

    // KeepTicket leaves the ticket open after a send. wtFocus 1 puts the focus back on Price. The
    // new ticket opens on the remembered account 1.
    settings.switches.bytes[TradeSwitches::KeepTicket] = 1;
    settings.wtFocus = 1;
    auto kept = open(order("cu2405"));
    EXPECT_EQ(kept->state().account, 1);
    EXPECT_EQ(kept->press(F::Send).kind, TicketReply::Kind::Sent);
    EXPECT_TRUE(kept->visible());
    EXPECT_EQ(kept->focused(), F::Price);
}

// Backspace empties the lots, so Send is refused and the focus goes back to Lots. A trigger cannot
// go as a pre-set order, and nothing reaches the sink.
TEST_F(Ticket, CollectRefusesZeroLotsAndATriggerKeptAsPreSet) {
    auto t = open(order("cu2405"));
    t->focus(F::Lots);
    t->key(K::Backspace);
    auto r = t->press(F::Send);
    EXPECT_EQ(r.kind, TicketReply::Kind::Refused);
    EXPECT_EQ(r.text, gbk("数量不能为0!"));
    EXPECT_EQ(t->focused(), F::Lots);
    t->typeText("2");
    t->setExitBox(ExitFlag::kTrigger, true);
    r = t->press(F::PreSet);
    EXPECT_EQ(r.text, gbk("触发单不能作为预埋单!"));
    EXPECT_EQ(t->focused(), F::PreSet);
    EXPECT_TRUE(sink.placed.empty());
    // Without the trigger it is kept as a pre-set order; a zero stop-loss is dropped.
    t->setExitBox(ExitFlag::kTrigger, false);
    // The backspaces clear the stop-loss price. A zero stop is dropped, so the pre-set ticket goes
    // out with exitFlags 0.
    t->setExitBox(ExitFlag::kStopLoss, true);
    t->focus(F::StopLossPrice);
    t->key(K::Backspace);
    t->key(K::Backspace);
    t->key(K::Backspace);
    t->key(K::Backspace);
    t->key(K::Backspace);
    EXPECT_EQ(t->press(F::PreSet).kind, TicketReply::Kind::Sent);
    ASSERT_EQ(sink.placed.size(), 1u);
    EXPECT_EQ(sink.placed[0].ticket.entryMode, EntryMode::kPreSet);
    EXPECT_EQ(sink.placed[0].ticket.exitFlags, 0);
}

// The sink's refuse text comes back as a Refused reply. The reverse order was still handed over
// once, and the ticket stays open.
TEST_F(Ticket, ReverseAndOrderEntryRefusalsAreReported) {
    accounts.add("8001", 1e6, {.longTotal = 2});
    TicketOpen req = order("m2405", 1);
    req.closeRequest = true;
    auto t = open(req);
    sink.refuse = gbk("委托手数应大于0!");
    auto r = t->press(F::Reverse);
    EXPECT_EQ(r.kind, TicketReply::Kind::Refused);
    EXPECT_EQ(r.text, sink.refuse);
    ASSERT_EQ(sink.placed.size(), 1u);
    EXPECT_EQ(sink.placed[0].ticket.reverse, 1);
    EXPECT_TRUE(t->visible());
}

// Only the first account has a rate (0.1). The estimate is rate × day's high × multiplier per lot:
// 0.1 × 68200 × 5 = 34100, so 100000 buys 2 lots.
TEST_F(Ticket, EstimatesShowOpenableAndClosableLots) {
    accounts.add("8001", 100000, {.longTotal = 5, .shortTotal = 0, .longToday = 3}, 0.1);
    accounts.add("8002", 100000);
    auto t = open(order("cu2405", 1));
    // 0.1 x 68200 (the day's high) x 5 = 34100 per lot: 2 lots from 100000.
    EXPECT_EQ(t->openableLabel(), gbk("可开手数:2"));
    // For a sell the closable longs are shown as total/today, 5/3. Clicking with close-today fills
    // today's 3.
    EXPECT_EQ(t->closableLabel(), gbk("可平/今:5/3"));
    t->setOffset(TicketOffset::CloseToday);
    t->clickClosable();
    EXPECT_EQ(t->edit(F::Lots).text, "3");
    t->setSide(0);  // buying closes shorts: none
    EXPECT_EQ(t->closableLabel(), "");
    // The second account has rate 0, so the openable label is hidden and the rate is asked for
    // under store index 1.
    t->setAccount(1);  // no margin rate yet: hidden, and the rate is asked for
    EXPECT_EQ(t->openableLabel(), "");
    EXPECT_EQ(accounts.rateQueries.back(), 1);
    // The question the transports need: the exchange's ID and market, the day's high unscaled,
    // the speculation flag and this ticket's maximum-volume slot.
    const MarginRateQuestion& q = accounts.rateQuestions.back();
    EXPECT_EQ(q.instrumentId, "cu2405");
    EXPECT_EQ(q.market, '0');
    EXPECT_EQ(q.instrument, market.contracts["cu2405"].instrument);
    EXPECT_DOUBLE_EQ(q.price, 68200);
    EXPECT_TRUE(q.speculation);
    EXPECT_EQ(q.slot, 0);
    // The answer lands in the account's list and the next refresh shows the estimate.
    accounts.list[1].marginRate = 0.05;
    t->estimatesRefreshed();
    EXPECT_EQ(t->openableLabel(), gbk("可开手数:5"));
}

// With no trade there is no high, so the question uses the upper limit scaled by the divisor:
// 41234 / 10 = 4123.4. The multi-account ticket asks in slot 1.
TEST_F(Ticket, MarginRateQuestionTakesTheUpperLimitBeforeTheFirstTradeAndWaitsForAQuote) {
    accounts.add("8001", 100000);
    market.add('5', "IF2407", 1, 0.2, 300);
    market.quotes["IF2407"] = {.upperLimit = 41234};  // no trade yet: no high
    settings.switches.bytes[TradeSwitches::MultiAccount] = 1;  // the multi-account ticket asks for slot 1
    auto t = open(order("IF2407", 1));
    ASSERT_FALSE(accounts.rateQuestions.empty());
    EXPECT_DOUBLE_EQ(accounts.rateQuestions.back().price, 4123.4);
    EXPECT_EQ(accounts.rateQuestions.back().slot, 1);
    EXPECT_EQ(accounts.rateQueries.back(), 0);

    // A rate known before the contract has any quote: no estimate yet, one once the quote comes.
    accounts.list[0].marginRate = 0.1;
    market.add('5', "IF2409", 1, 0.2, 300);
    settings.switches.bytes[TradeSwitches::MultiAccount] = 0;
    auto single = open(order("IF2409", 1));
    EXPECT_EQ(single->openableLabel(), "");
    market.quotes["IF2409"] = {.high = 40000, .upperLimit = 44000};
    single->quoteUpdate();
    // 0.1 x 4000.0 x 300 = 120000 per lot: none from 100000, but known.
    EXPECT_EQ(single->openableLabel(), gbk("可开手数:0"));
}

// fill copies the record's side, offset, price, lots, exit flags and trigger fields into the
// ticket. apply keeps each state it is given and returns an empty message, which the ticket takes
// as success.
struct StubRecord : TicketRecordLink {
    TicketState record;
    std::vector<TicketState> applied;
    void fill(TicketState& t) const override {
        t.side = record.side;
        t.offset = record.offset;
        t.price = record.price;
        t.lots = record.lots;
        t.exitFlags = record.exitFlags;
        t.triggerPrice = record.triggerPrice;
        t.triggerCondition = record.triggerCondition;
    }
    std::string apply(const TicketState& t) override {
        applied.push_back(t);
        return {};
    }
};

// In trigger modification the ticket starts from the record and ignores link mode 1. It refuses a
// new contract. A Right on the trigger price adds one tick, 67500 → 67510. Lots of 0 pass, and the
// change goes to apply, not to the sink.
TEST_F(Ticket, TriggerModificationEditsTheRecordWithoutFollowingTheMarket) {
    StubRecord rec;
    rec.record.side = 1;
    rec.record.price = 67000;
    rec.record.lots = 0;
    rec.record.exitFlags = ExitFlag::kTrigger;
    rec.record.triggerPrice = 67500;
    rec.record.triggerCondition = 1;
    memory.linkMode = 1;
    TicketOpen req = order("cu2405");
    req.mode = TicketMode::TriggerModify;
    auto t = make();
    t->open(req, &rec);
    EXPECT_EQ(t->sendCaption(), gbk("修改"));
    EXPECT_EQ(t->edit(F::Price).text, "67000");  // never linked while modifying
    EXPECT_EQ(t->edit(F::TriggerPrice).text, "67500");
    EXPECT_EQ(t->changeContract("m2405"), gbk("当前状态不适合更换合约!"));
    t->focus(F::TriggerPrice);
    t->key(K::Right);
    EXPECT_EQ(t->press(F::Send).kind, TicketReply::Kind::Sent);  // lots 0 allowed here
    ASSERT_EQ(rec.applied.size(), 1u);
    EXPECT_DOUBLE_EQ(rec.applied[0].triggerPrice, 67510);
    EXPECT_EQ(rec.applied[0].exitFlags, ExitFlag::kTrigger);
    EXPECT_TRUE(sink.placed.empty());
}

// An arbitrage price is a spread, so the floor of 0 does not hold: eight Lefts of tick 1 take 5 to
// -3. The leg may change its contract, and the price applied is -3.
TEST_F(Ticket, ArbitrageModificationTakesSpreadsBelowZero) {
    StubRecord rec;
    rec.record.price = 5;
    rec.record.lots = 1;
    TicketOpen req = order("m2405");
    req.mode = TicketMode::ArbitrageModify;
    auto t = make();
    t->open(req, &rec);
    EXPECT_EQ(t->state().kind, TicketKind::kArbitrage);
    t->focus(F::Price);
    for (int i = 0; i < 8; ++i) t->key(K::Left);
    EXPECT_EQ(t->edit(F::Price).text, "-3");
    EXPECT_EQ(t->changeContract("cu2405"), "");  // an arbitrage leg may change its contract
    t->press(F::Send);
    ASSERT_EQ(rec.applied.size(), 1u);
    EXPECT_DOUBLE_EQ(rec.applied[0].price, -3);
}

// Customer "3" picks the three accounts of group 3 and leaves out the group 4 account. Method '7'
// splits 12 lots by weights 1:2:3 into 2, 4 and 6. The third placement goes to store index 2.
TEST_F(Ticket, MultiAccountTicketSplitsTwelveLotsByWeight) {
    settings.switches.bytes[TradeSwitches::MultiAccount] = 1;
    for (int i = 0; i < 3; ++i) {
        auto& a = accounts.add("900" + std::to_string(i + 1), 1e6);
        a.weight = static_cast<float>(i + 1);
        a.groupNumber = 3;
    }
    accounts.add("7777", 1e6).groupNumber = 4;
    auto t = open(order("cu2405", 0));
    EXPECT_EQ(t->title(), gbk("鹭桥多帐户下单"));
    t->focus(F::Customer);
    t->typeText("3");
    t->focus(F::Method);
    t->key(K::Char, '7');  // "权数下单"
    t->focus(F::Lots);
    t->typeText("12");
    ASSERT_EQ(t->accountRows().size(), 3u);
    EXPECT_EQ(t->accountRows()[2].lots, 6);
    EXPECT_EQ(t->press(F::Send).kind, TicketReply::Kind::Sent);
    ASSERT_EQ(sink.placed.size(), 3u);
    EXPECT_EQ(sink.placed[0].volume, 2);
    EXPECT_EQ(sink.placed[1].volume, 4);
    EXPECT_EQ(sink.placed[2].volume, 6);
    EXPECT_EQ(sink.placed[2].account, 2);
}

// Customer "002" leaves only account 9002, and "0" brings both back. setRowLots refuses 5000 with
// a message but accepts 7, so row 0 sends 7 and row 1 keeps the ticket's 4 lots.
TEST_F(Ticket, MultiAccountCustomerTailPicksOneAccountAndRowsTakeOverrides) {
    settings.switches.bytes[TradeSwitches::MultiAccount] = 1;
    accounts.add("9001", 1e6);
    accounts.add("9002", 1e6);
    auto t = open(order("cu2405", 0, 0, 4));
    t->setCustomer("002");
    ASSERT_EQ(t->accountRows().size(), 1u);
    EXPECT_EQ(t->accountRows()[0].accountId, "9002");
    t->setCustomer("0");
    EXPECT_EQ(t->accountRows().size(), 2u);
    EXPECT_NE(t->setRowLots(0, 5000), "");
    EXPECT_EQ(t->setRowLots(0, 7), "");
    t->press(F::Send);
    ASSERT_EQ(sink.placed.size(), 2u);
    EXPECT_EQ(sink.placed[0].volume, 7);
    EXPECT_EQ(sink.placed[1].volume, 4);
}

}  // namespace
}  // namespace lq
