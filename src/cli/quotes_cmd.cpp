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
#include "quotes/column_value.h"
#include "core/session_grid.h"

namespace lq::cli {
namespace {

constexpr const char* kName = "quotes";

// The command asks for its instruments the way a quote table does: as rows to push.
struct RowsView : QuoteView {
    // Pushes are counted through the frame's onPushApplied. The view ignores its messages and
    // exists to give the request a handle.
    void onQuoteMessage(const MessageHeader&, ByteView) override {}
};

// The value is an integer in units of 10^-decimals, divided down digit by digit. 12345 with 2
// decimals prints "123.45", and 0 prints "-".
std::string price(std::int32_t v, int decimals) {
    if (v == 0) return "-";
    char buf[32];
    double d = v;
    for (int i = 0; i < decimals; ++i) d /= 10;
    std::snprintf(buf, sizeof buf, "%.*f", decimals, d);
    return buf;
}

// The update time of a quote: futures carry the time of their last update, stocks the minute of
// their trading day (a grid index), shown as that minute's clock time.
std::string timeOf(const MarketData& md, const InstrumentRef& r) {
    // A slot the quote lacks reads as 0.
    const std::int32_t t = md.quoteSlot(r.key, slot::kTime).value_or(0);
    // Market codes at or above 0x30 take the futures path here, as in codeOf and csvRow.
    if (r.key.market >= 0x30) return t > 0 ? formatTime(t) : "-";
    const ZqCategoryEntry* cat = md.stocks().category(r.key.market);
    // A stock's slot is a minute index from 0 to 1440, mapped to a clock minute through the
    // category's session. Anything out of range shows "-".
    if (!cat || t < 0 || t > 24 * 60) return "-";
    const int minute = stockIndexToMinute(t, StockSession::of(*cat));
    if (minute < 0 || minute >= 24 * 60) return "-";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:00", minute / 60, minute % 60);
    return buf;
}

std::string codeOf(const MarketData& md, const InstrumentRef& r) {
    // Futures prefer their exchange ID and fall back to the key's code text.
    if (r.key.market >= 0x30) {
        if (const QhInfoRec* info = md.futures().info(r.index); info && !info->idText().empty())
            return gbkToUtf8(info->idText());
    }
    return gbkToUtf8(r.key.codeText());
}

// The name field of the code record (at most 8 bytes), for the fixed-width table.
std::string shortName(const MarketData& md, const InstrumentRef& r) {
    if (r.key.market >= 0x30) {
        // strnlen bounds the read to 8 bytes, so a name field filling all 8 without a terminator
        // is still read safely.
        if (const QhCodeRec* c = md.futures().code(r.index)) return gbkToUtf8(std::string(c->name.data(), strnlen(c->name.data(), 8)));
    } else if (const ZqCodeRec* c = md.stocks().record(r.index)) {
        return gbkToUtf8(std::string(c->name.data(), strnlen(c->name.data(), 8)));
    }
    return {};
}

// A CSV field: quoted when it holds a separator, a quote or a line end (names come from the server).
std::string csvField(const std::string& s) {
    // Embedded quotes are doubled inside the surrounding quotes: a"b becomes "a""b".
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// One CSV row; a price the quote does not have yet is an empty field, so a reader never takes it for 0.
std::string csvRow(const MarketData& md, const InstrumentRef& r) {
    const auto fmt = md.priceFormat(r.key);
    // Without a price format, two decimals are assumed.
    const int dec = fmt ? fmt->decimals : 2;
    const bool futures = r.key.market >= 0x30;
    auto slotOf = [&](int s) { return md.quoteSlot(r.key, s).value_or(0); };
    // A zero price becomes an empty field rather than "-".
    auto px = [&](std::int64_t v) { return v == 0 ? std::string() : price(static_cast<std::int32_t>(v), dec); };
    const ReportItem item = ReportItem::of(r);
    // A one-off average column definition, so the value comes from the same columnValue code the
    // table uses.
    ColumnDef average;
    average.type = static_cast<std::int16_t>(coltype::kAverage);
    average.format = 0x10;
    const RowContext row = RowContext::of(md, item);
    // The average as the table's 均价 column works it out, in the instrument's price units.
    const double avg = row.found ? columnValue(row, average) : 0;
    char avgText[48] = "";
    // The average is written only when it is positive and below 1e15; otherwise the field stays
    // empty.
    if (avg > 0 && avg < 1e15) std::snprintf(avgText, sizeof avgText, "%.*f", dec, avg);
    std::string name = instrumentName(md, item);
    // Falls back to the code record's short name when the instrument has no full name.
    if (name.empty()) name = shortName(md, r);
    const std::string time = timeOf(md, r);
    std::string out = csvField(codeOf(md, r));
    // The field order here must match the header printed before the rows.
    for (const std::string& f :
         {csvField(name), px(slotOf(slot::kLast)), px(md.codeReferencePrice(r.key).value_or(0)), px(slotOf(slot::kOpen)),
          px(slotOf(slot::kHigh)), px(slotOf(slot::kLow)), px(slotOf(slot::kBid)), px(slotOf(slot::kAsk)),
          std::to_string(slotOf(slot::kVolume)), futures ? std::to_string(slotOf(slot::kOpenInterest)) : std::string(),
          std::string(avgText), time == "-" ? std::string() : time}) {
        out += ',';
        out += f;
    }
    return out;
}

int runQuotes(const std::vector<std::string>& argv) {
    std::string error;
    const auto args = Args::parse(argv, {{"home", "user", "codes", "pushes", "timeout"}, {"csv"}}, &error);
    if (!args) return usageError(kName, error);
    if (!args->positional().empty()) return usageError(kName, "unexpected argument '" + args->positional()[0] + "'");
    const auto homeArg = args->get("home");
    if (!homeArg) return usageError(kName, "--home DIR is required");
    // Pushes may be 0 to 1,000,000. With 0 the loop ends as soon as the rows have been requested.
    const auto pushesArg = args->integer("pushes", 0, 1'000'000, 1, &error);
    if (!pushesArg) return usageError(kName, error);
    const auto timeoutArg = args->integer("timeout", 1, 86400, 30, &error);
    if (!timeoutArg) return usageError(kName, error);
    const auto codes = args->get("codes");
    // --codes must hold something besides commas and spaces.
    if (codes && codes->find_first_not_of(", ") == std::string::npos) return usageError(kName, "--codes lists no code");
    const Installation home(*homeArg);
    if (!fs::exists(home.profilePath())) return fail(kName, home.profilePath().string() + " 不存在!");
    const bool csv = args->has("csv");
    const int wantPushes = static_cast<int>(*pushesArg);
    // The timeout is given in seconds, and the loop takes milliseconds.
    const std::int64_t timeoutMs = *timeoutArg * 1000;

    auto terminal = CliTerminal::open(home, kName, args->get("user", ""), &error);
    if (!terminal) return fail(kName, error);
    PlainEventLoop& loop = terminal->loop;
    CliPrompts& prompts = terminal->prompts;
    CliSessionUi& ui = terminal->ui;
    AsioQuoteTransport& transport = terminal->transport;
    MarketFrame& frame = *terminal->frame;

    int pushes = 0;
    // Only applied pushes count toward --pushes.
    frame.onPushApplied = [&](const PushResult& r) {
        if (r.outcome == PushOutcome::Applied) ++pushes;
    };
    RowsView view;
    const ViewHandle viewHandle = frame.views().add(view, 1);
    std::vector<InstrumentRef> rows;
    bool asked = false;
    std::vector<std::string> unknown;
    auto loaded = [&] { return terminal->loaded(); };
    // Called on every loop check, but it acts once, and only after the stock records are loaded
    // and futures are present.
    auto askRows = [&] {
        if (asked || !loaded()) return;
        asked = true;
        std::string list = codes.value_or("");
        // Splits on commas and skips empty entries, so "a,,b" asks for a and b.
        while (!list.empty()) {
            const auto comma = list.find(',');
            const std::string code = list.substr(0, comma);
            list = comma == std::string::npos ? "" : list.substr(comma + 1);
            if (code.empty()) continue;
            // A trailing '*' after at least one character names a product. A lone "*" is looked up
            // as an ordinary code.
            if (code.size() > 1 && code.back() == '*') {
                // A product: every listed contract of it, nearest month first.
                const auto contracts = findProductContracts(frame.market(), code.substr(0, code.size() - 1));
                if (contracts.empty()) unknown.push_back(code);
                rows.insert(rows.end(), contracts.begin(), contracts.end());
            } else if (auto ref = findInstrument(frame.market(), code)) {
                rows.push_back(*ref);
            } else {
                unknown.push_back(code);
            }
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
        // All rows go in one table-rows request, numbered by the frame's counter and addressed to
        // the view.
        frame.session().sender().send(encodeTableRows(msg::kTableRows, frame.counter().next(), items), viewHandle);
    };

    frame.session().connect();
    // runUntil reports whether the condition became true before the timeout.
    const bool done = loop.runUntil(
        [&] {
            askRows();
            // Ends on the first failure, a blocked login, an unknown code, or enough pushes after
            // the request.
            return prompts.failure || ui.blocked || !unknown.empty() || (asked && pushes >= wantPushes);
        },
        timeoutMs);
    // The session is closed and the transport shut down before any outcome is reported.
    frame.session().disconnect();
    transport.closeAll();
    // Precedence is session failure, then blocked login, then unknown codes, then timeout.
    if (prompts.failure) return fail(kName, *prompts.failure);
    if (ui.blocked) return fail(kName, *ui.blocked);
    if (!unknown.empty()) {
        std::string names;
        for (const auto& u : unknown) names += (names.empty() ? "" : ", ") + u;
        return usageError(kName, (unknown.size() == 1 ? "unknown instrument " : "unknown instruments ") + names);
    }
    // The timeout message tells apart waiting for the initial data and waiting for pushes.
    if (!done) return fail(kName, loaded() ? "timed out waiting for pushes" : "timed out waiting for the initial data");

    const MarketData& md = frame.market();
    if (csv) {
        std::printf("code,name,last,prev_close,open,high,low,bid,ask,volume,interest,avg,time\n");
        // Rows print in request order. A product's contracts keep their nearest-month order, and
        // repeated codes repeat their rows.
        for (const auto& r : rows) std::printf("%s\n", csvRow(md, r).c_str());
        return 0;
    }
    std::printf("%-14s %-10s %12s %12s %12s %10s %10s %9s\n", "code", "name", "last", "bid", "ask", "volume",
                "interest", "time");
    for (const auto& r : rows) {
        const auto fmt = md.priceFormat(r.key);
        const int dec = fmt ? fmt->decimals : 2;
        auto slotOf = [&](int s) { return md.quoteSlot(r.key, s).value_or(0); };
        const bool futures = r.key.market >= 0x30;
        // Volume prints as a plain integer. Open interest appears only for futures, with "-" for
        // stocks.
        std::printf("%-14s %-10s %12s %12s %12s %10d %10s %9s\n", codeOf(md, r).c_str(), shortName(md, r).c_str(),
                    price(slotOf(slot::kLast), dec).c_str(), price(slotOf(slot::kBid), dec).c_str(),
                    price(slotOf(slot::kAsk), dec).c_str(), slotOf(slot::kVolume),
                    futures ? std::to_string(slotOf(slot::kOpenInterest)).c_str() : "-", timeOf(md, r).c_str());
    }
    return 0;
}

LUQIAO_CLI_COMMAND(kName, "log in, wait for pushes, print one row per instrument",
                   "usage: luqiao-cli quotes --home DIR [--user U] [--codes CODE,...] [--pushes N] [--timeout S] [--csv]\n"
                   "Connects with the profile's current quote server (password from $LUQIAO_PASSWORD or the\n"
                   "remembered one), waits for the initial data and N applied pushes (default 1), then prints\n"
                   "code, name, last, bid, ask, volume, open interest and update time for each instrument.\n"
                   "Codes are exchange IDs (cu2405, IF2403) or instrument codes (600000); a product with a star\n"
                   "(cu*) stands for every listed contract of it, nearest month first; without --codes, the\n"
                   "first ten futures contracts. --csv prints comma-separated rows under the header\n"
                   "code,name,last,prev_close,open,high,low,bid,ask,volume,interest,avg,time (prices in\n"
                   "currency units, empty when not known; time hh:mm:ss, stocks to the minute).\n"
                   "Any failure ends with one line on standard error and exit code 1; a wrong call (unknown\n"
                   "option, bad value, unknown instrument or product) with exit code 2.\n",
                   runQuotes);

}  // namespace
}  // namespace lq::cli
