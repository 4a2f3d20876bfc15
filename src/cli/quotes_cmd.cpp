// luqiao-cli quotes: log in with the profile's current server, take the initial data, wait for
// pushes and print one row per instrument.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "cli/command.h"
#include "cli/quote_login.h"
#include "core/market_data.h"
#include "platform/asio_quote_transport.h"
#include "platform/chinatime.h"
#include "platform/credentials.h"
#include "platform/eventloop.h"
#include "platform/gbk.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/prompts.h"
#include "quotelink/market_frame.h"
#include "quotelink/message_codes.h"
#include "quotelink/remembered_password.h"
#include "quotelink/requests.h"

namespace lq::cli {
namespace {

constexpr const char* kName = "quotes";

// The command asks for its instruments the way a quote table does: as rows to push.
struct RowsView : QuoteView {
    void onQuoteMessage(const MessageHeader&, ByteView) override {}
};

std::string price(std::int32_t v, int decimals) {
    if (v == 0) return "-";
    char buf[32];
    double d = v;
    for (int i = 0; i < decimals; ++i) d /= 10;
    std::snprintf(buf, sizeof buf, "%.*f", decimals, d);
    return buf;
}

std::string hhmmss(std::int32_t t) {
    if (t <= 0) return "-";
    return formatTime(t);
}

int runQuotes(const std::vector<std::string>& argv) {
    std::string error;
    const auto args = Args::parse(argv, {{"home", "user", "codes", "pushes", "timeout"}, {}}, &error);
    if (!args) return usageError(kName, error);
    if (!args->positional().empty()) return usageError(kName, "unexpected argument '" + args->positional()[0] + "'");
    const auto homeArg = args->get("home");
    if (!homeArg) return usageError(kName, "--home DIR is required");
    const auto pushesArg = args->integer("pushes", 0, 1'000'000, 1, &error);
    if (!pushesArg) return usageError(kName, error);
    const auto timeoutArg = args->integer("timeout", 1, 86400, 30, &error);
    if (!timeoutArg) return usageError(kName, error);
    const auto codes = args->get("codes");
    if (codes && codes->find_first_not_of(", ") == std::string::npos) return usageError(kName, "--codes lists no code");
    const Installation home(*homeArg);
    if (!fs::exists(home.profilePath())) return fail(kName, home.profilePath().string() + " 不存在!");
    const int wantPushes = static_cast<int>(*pushesArg);
    const std::int64_t timeoutMs = *timeoutArg * 1000;

    auto terminal = CliTerminal::open(home, kName, args->get("user", ""), &error);
    if (!terminal) return fail(kName, error);
    PlainEventLoop& loop = terminal->loop;
    CliPrompts& prompts = terminal->prompts;
    CliSessionUi& ui = terminal->ui;
    AsioQuoteTransport& transport = terminal->transport;
    MarketFrame& frame = *terminal->frame;

    int pushes = 0;
    frame.onPushApplied = [&](const PushResult& r) {
        if (r.outcome == PushOutcome::Applied) ++pushes;
    };
    RowsView view;
    const ViewHandle viewHandle = frame.views().add(view, 1);
    std::vector<InstrumentRef> rows;
    bool asked = false;
    std::vector<std::string> unknown;
    auto loaded = [&] { return terminal->loaded(); };
    auto askRows = [&] {
        if (asked || !loaded()) return;
        asked = true;
        std::string list = codes.value_or("");
        while (!list.empty()) {
            const auto comma = list.find(',');
            const std::string code = list.substr(0, comma);
            list = comma == std::string::npos ? "" : list.substr(comma + 1);
            if (code.empty()) continue;
            if (auto ref = findInstrument(frame.market(), code)) rows.push_back(*ref);
            else unknown.push_back(code);
        }
        // A mistyped code ends the command: quotes of other instruments would pass for its own.
        if (!unknown.empty()) return;
        if (rows.empty()) {
            // Without --codes: the first few instruments of every futures exchange.
            for (int i = 0; i < frame.market().futures().count() && rows.size() < 10; ++i) {
                if (auto ref = frame.market().find(frame.market().futures().code(i)->key)) rows.push_back(*ref);
            }
        }
        std::vector<InstrumentItem> items;
        for (const auto& r : rows) items.push_back(InstrumentItem::of(r));
        frame.session().sender().send(encodeTableRows(msg::kTableRows, frame.counter().next(), items), viewHandle);
    };

    frame.session().connect();
    const bool done = loop.runUntil(
        [&] {
            askRows();
            return prompts.failure || ui.blocked || !unknown.empty() || (asked && pushes >= wantPushes);
        },
        timeoutMs);
    frame.session().disconnect();
    transport.closeAll();
    if (prompts.failure) return fail(kName, *prompts.failure);
    if (ui.blocked) return fail(kName, *ui.blocked);
    if (!unknown.empty()) {
        std::string names;
        for (const auto& u : unknown) names += (names.empty() ? "" : ", ") + u;
        return usageError(kName, (unknown.size() == 1 ? "unknown instrument " : "unknown instruments ") + names);
    }
    if (!done) return fail(kName, loaded() ? "timed out waiting for pushes" : "timed out waiting for the initial data");

    std::printf("%-14s %-10s %12s %12s %12s %10s %10s %9s\n", "code", "name", "last", "bid", "ask", "volume",
                "interest", "time");
    for (const auto& r : rows) {
        const auto fmt = frame.market().priceFormat(r.key);
        const int dec = fmt ? fmt->decimals : 2;
        const MarketData& md = frame.market();
        auto slotOf = [&](int s) { return md.quoteSlot(r.key, s).value_or(0); };
        std::string code(r.key.codeText());
        std::string name;
        if (r.key.market >= 0x30) {
            if (const QhCodeRec* c = md.futures().code(r.index)) name = std::string(c->name.data(), strnlen(c->name.data(), 8));
            if (auto id = md.exchangeId(r.index); !id.empty()) code = std::string(id);
        } else if (const ZqCodeRec* c = md.stocks().record(r.index)) {
            name = std::string(c->name.data(), strnlen(c->name.data(), 8));
        }
        const bool futures = r.key.market >= 0x30;
        std::printf("%-14s %-10s %12s %12s %12s %10d %10s %9s\n", gbkToUtf8(code).c_str(), gbkToUtf8(name).c_str(),
                    price(slotOf(slot::kLast), dec).c_str(), price(slotOf(slot::kBid), dec).c_str(),
                    price(slotOf(slot::kAsk), dec).c_str(), slotOf(slot::kVolume),
                    futures ? std::to_string(slotOf(slot::kOpenInterest)).c_str() : "-",
                    hhmmss(slotOf(slot::kTime)).c_str());
    }
    return 0;
}

LUQIAO_CLI_COMMAND(kName, "log in, wait for pushes, print one row per instrument",
                   "usage: luqiao-cli quotes --home DIR [--user U] [--codes CODE,...] [--pushes N] [--timeout S]\n"
                   "Connects with the profile's current quote server (password from $LUQIAO_PASSWORD or the\n"
                   "remembered one), waits for the initial data and N applied pushes (default 1), then prints\n"
                   "code, name, last, bid, ask, volume, open interest and update time for each instrument.\n"
                   "Codes are exchange IDs (cu2405, IF2403) or instrument codes (600000); without --codes,\n"
                   "the first ten futures contracts. Any failure ends with one line on standard error and exit\n"
                   "code 1; a wrong call (unknown option, bad value, unknown instrument) with exit code 2.\n",
                   runQuotes);

}  // namespace
}  // namespace lq::cli
