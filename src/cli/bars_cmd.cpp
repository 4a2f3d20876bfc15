// luqiao-cli bars: the bars of one instrument and period, as a chart gets them — local day history
// first, the server asked only for what is missing — printed as CSV.

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "cli/command.h"
#include "cli/quote_login.h"
#include "core/market.h"
#include "history/chart_history.h"
#include "history/history_services.h"
#include "history/local_records.h"
#include "history/period.h"
#include "platform/asio_quote_transport.h"
#include "platform/chinatime.h"
#include "platform/credentials.h"
#include "platform/eventloop.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "quotelink/market_frame.h"
#include "quotelink/remembered_password.h"

namespace lq::cli {
namespace {

// Used both to register the command and as the prefix of each of its error lines.
constexpr const char* kName = "bars";

// code is a period constant; customMinutes is set only with kCustomMinutes and stays 0 otherwise.
struct PeriodChoice {
    int code = 0;
    int customMinutes = 0;
};

// "1m" … "120m", "day", "week", "month"; any other "Nm" is a custom period of N minutes.
std::optional<PeriodChoice> parsePeriod(const std::string& text) {
    if (text == "day") return PeriodChoice{period::kDay, 0};
    if (text == "week") return PeriodChoice{period::kWeek, 0};
    if (text == "month") return PeriodChoice{period::kMonth, 0};
    // A minute period needs at least one character before a trailing 'm', so "m" and "5" are
    // refused here.
    if (text.size() < 2 || text.back() != 'm') return std::nullopt;
    int n = 0;
    const char* end = text.data() + text.size() - 1;
    // The number is read up to the 'm'; any character left over, as in "5xm", refuses the text.
    const auto r = std::from_chars(text.data(), end, n);
    if (r.ec != std::errc() || r.ptr != end) return std::nullopt;
    // The standard lengths get their own period codes; every other length becomes a custom period.
    switch (n) {
        case 1: return PeriodChoice{period::kMin1, 0};
        case 3: return PeriodChoice{period::kMin3, 0};
        case 5: return PeriodChoice{period::kMin5, 0};
        case 15: return PeriodChoice{period::kMin15, 0};
        case 30: return PeriodChoice{period::kMin30, 0};
        case 60: return PeriodChoice{period::kMin60, 0};
        case 120: return PeriodChoice{period::kMin120, 0};
        default: break;
    }
    // Example: "45m" becomes a custom period of 45 minutes when 45 lies within PeriodFlexSetting's
    // bounds; "0m" and lengths outside them are refused.
    if (n < PeriodFlexSetting::kMinMinutes || n > PeriodFlexSetting::kMaxMinutes) return std::nullopt;
    return PeriodChoice{period::kCustomMinutes, n};
}

// The chart's view: every routed reply goes to the chart.
struct ChartView : QuoteView {
    ChartHistory* chart = nullptr;
    std::optional<ReplyOutcome> outcome;
    void onQuoteMessage(const MessageHeader&, ByteView message) override {
        // The chart pointer is set before the first request goes out, so the first reply already
        // finds it.
        const ReplyOutcome o = chart->onReply(message);
        // Only a final outcome is kept; any other outcome leaves it unset, and the loop keeps
        // waiting.
        if (o == ReplyOutcome::Complete || o == ReplyOutcome::Rejected) outcome = o;
    }
};

// Prices arrive as integers scaled by the divisor. Example: v = 123450 with divisor 10 and 1
// decimal gives "12345.0". A divisor of zero or less counts as 1.
std::string price(std::int32_t v, const PriceFormat& fmt) {
    char buf[48];
    const double divisor = fmt.divisor > 0 ? fmt.divisor : 1;
    std::snprintf(buf, sizeof buf, "%.*f", fmt.decimals, v / divisor);
    return buf;
}

// A day file made from the server's day bars, for an instrument that has none: the after-hours
// download's job, done here for the days just fetched so that the next run asks only for new ones.
std::string createDayFile(const DataRoots& roots, const ChartSetup& setup, const std::vector<KLineRec>& bars) {
    const BarInstrument& inst = setup.instrument;
    std::string why;
    const auto path = historyFilePath(roots, inst.key, period::kDay, inst.classByte, setup.continuous, &why);
    // An empty reason from historyFilePath gets a generic message.
    if (!path) return why.empty() ? "no local day file for this instrument" : why;
    // A file the chart would not use (too far behind, too long) is the user's history all the
    // same: it is left alone.
    std::error_code exists;
    // A failed existence check counts as "exists", so nothing is written when the answer is
    // unknown.
    if (fs::exists(*path, exists) || exists) return {};
    LocalFileFormat format;
    format.stock = inst.stock;
    // Stocks write class byte and day shift as 0; other instruments keep their own.
    format.classByte = inst.stock ? 0 : inst.classByte;
    format.dayShift = inst.stock ? 0 : inst.dayShift;
    format.dayBased = true;
    Bytes out;
    ByteWriter w(out);
    // The bars are written in the chart's order.
    for (const KLineRec& b : bars) format.write(w, b);
    std::error_code ec;
    fs::create_directories(path->parent_path(), ec);
    // The directory that could not be made is named together with the system's message.
    if (ec) return path->parent_path().string() + ": " + ec.message();
    // writeFileAtomic's text is passed on: empty on success, else the reason.
    return writeFileAtomic(*path, asChars(out));
}

int runBars(const std::vector<std::string>& argv) {
    std::string error;
    // Only value options are accepted; the command has no switches.
    const auto args = Args::parse(argv, {{"home", "code", "period", "count", "user", "timeout"}, {}}, &error);
    if (!args) return usageError(kName, error);
    if (!args->positional().empty()) return usageError(kName, "unexpected argument '" + args->positional()[0] + "'");
    const auto homeArg = args->get("home");
    const auto code = args->get("code");
    const auto periodArg = args->get("period");
    if (!homeArg || !code || !periodArg) return usageError(kName, "--home DIR, --code CODE and --period PERIOD are required");
    const auto choice = parsePeriod(*periodArg);
    if (!choice) return usageError(kName, "unknown period " + *periodArg + " (see --help)");
    // 0: the server's amount.
    const auto countArg = args->integer("count", 1, 32767, 0, &error);
    if (!countArg) return usageError(kName, error);
    const int count = static_cast<int>(*countArg);
    const auto timeoutArg = args->integer("timeout", 1, 86400, 30, &error);
    if (!timeoutArg) return usageError(kName, error);
    const int timeoutSeconds = static_cast<int>(*timeoutArg);
    const Installation home(*homeArg);
    // Checked before the terminal opens, so a wrong --home fails with no connection attempted.
    if (!fs::exists(home.profilePath())) return fail(kName, home.profilePath().string() + " 不存在!");

    auto terminal = CliTerminal::open(home, kName, args->get("user", ""), &error);
    if (!terminal) return fail(kName, error);
    HistoryServices history(home, terminal->profile);
    // Started here and shut down only after the CSV is printed.
    history.start();
    PlainEventLoop& loop = terminal->loop;
    CliPrompts& prompts = terminal->prompts;
    CliSessionUi& ui = terminal->ui;
    AsioQuoteTransport& transport = terminal->transport;
    MarketFrame& frame = *terminal->frame;

    ChartView view;
    // Requests sent with viewHandle route their replies to this view.
    const ViewHandle viewHandle = frame.views().add(view, 1);
    std::optional<ChartHistory> chart;
    std::optional<std::string> unknown;
    auto loaded = [&] { return terminal->loaded(); };
    // Runs on every loop pass but acts once: only after the initial data has loaded, and only
    // while neither a chart nor an unknown-instrument result exists.
    auto ask = [&] {
        if (chart || unknown || !loaded()) return;
        const auto ref = findInstrument(frame.market(), *code);
        auto setup = ref ? history.chartSetup(frame.market(), ref->key, choice->code) : std::nullopt;
        if (!setup) {
            unknown = "unknown instrument " + *code;
            return;
        }
        // The command's own custom length; the user's "PeriodFlex" setting stays as it is.
        if (choice->code == period::kCustomMinutes) setup->customMinutes = choice->customMinutes;
        setup->count = count;
        // The chart is built before view.chart points at it and before the first request is sent.
        chart.emplace(*setup, &history.dataRoots(), &terminal->messages, [&loop] { return loop.wallSeconds(); });
        view.chart = &*chart;
        frame.session().sender().send(chart->firstRequest(frame.counter()), viewHandle);
    };

    frame.session().connect();
    const bool done = loop.runUntil(
        [&] {
            ask();
            // The loop stops on a login failure, a blocked session, an unknown instrument or a
            // final chart outcome; otherwise it runs until the timeout.
            return prompts.failure || ui.blocked || unknown || view.outcome;
        },
        static_cast<std::int64_t>(timeoutSeconds) * 1000);
    frame.session().disconnect();
    transport.closeAll();
    // The checks run in order, so a login failure is reported ahead of a timeout.
    if (prompts.failure) return fail(kName, *prompts.failure);
    if (ui.blocked) return fail(kName, *ui.blocked);
    if (unknown) return usageError(kName, *unknown);
    // The message tells whether the initial data ever arrived.
    if (!done) return fail(kName, loaded() ? "timed out waiting for the bars" : "timed out waiting for the initial data");
    if (view.outcome == ReplyOutcome::Rejected) return fail(kName, "the server's bars do not fit their message");

    const ChartSetup& setup = chart->setup();
    const std::vector<KLineRec> bars = chart->bars();
    // With local history, close() writes the merged days back; a day run without it creates the
    // day file instead; other periods write nothing.
    if (chart->usesLocalHistory()) {
        if (auto err = chart->close(); !err.empty()) return fail(kName, err);
    } else if (choice->code == period::kDay && !bars.empty()) {
        if (auto err = createDayFile(history.dataRoots(), setup, bars); !err.empty()) return fail(kName, err);
    }

    const PriceFormat fmt = frame.market().priceFormat(setup.instrument.key).value_or(PriceFormat{});
    // Example: count 100 with 250 bars starts printing at index 150; count 0, or fewer bars than
    // count, prints them all.
    const std::size_t first = count > 0 && bars.size() > static_cast<std::size_t>(count) ? bars.size() - static_cast<std::size_t>(count) : 0;
    std::printf("time,open,high,low,close,volume,extra\n");
    for (std::size_t i = first; i < bars.size(); ++i) {
        const KLineRec& b = bars[i];
        std::printf("%s,%s,%s,%s,%s,%d,%d\n", formatDateTime(b.time).c_str(), price(b.open, fmt).c_str(),
                    price(b.high, fmt).c_str(), price(b.low, fmt).c_str(), price(b.close, fmt).c_str(), b.volume,
                    b.extra);
    }
    // A shutdown error is reported, but the exit code stays 0 because the bars were already
    // printed.
    if (auto err = history.shutdown(); !err.empty()) std::cerr << "luqiao-cli bars: " << err << "\n";
    return 0;
}

LUQIAO_CLI_COMMAND(kName, "fetch the bars of one instrument and period, print them as CSV",
                   "usage: luqiao-cli bars --home DIR --code CODE --period PERIOD [--count N] [--user U] [--timeout S]\n"
                   "Connects with the profile's current quote server (password from $LUQIAO_PASSWORD or the\n"
                   "remembered one) and gets the bars of one instrument the way a chart does. Day, week and\n"
                   "month bars start from the instrument's local day file and ask the server only for the days\n"
                   "since its last record; the merged days are written back. A day run for an instrument without\n"
                   "a day file creates it from the server's days.\n"
                   "\n"
                   "  --code CODE     exchange ID (cu2405, IF2403) or instrument code (600000)\n"
                   "  --period P      1m, 3m, 5m, 15m, 30m, 60m, 120m: minute bars; day, week, month;\n"
                   "                  Nm for any other N from 2 to 1439: custom bars of N minutes\n"
                   "  --count N       ask the server for N bars (default: the server's amount) and print the\n"
                   "                  last N\n"
                   "  --timeout S     give up after S seconds (default 30)\n"
                   "\n"
                   "Output: CSV with the header time,open,high,low,close,volume,extra; time is the bar's start\n"
                   "(day-based bars: their trading day) as YYYY-MM-DD HH:MM:SS China time, prices are decimals,\n"
                   "volume is in lots, extra is the turnover in 10 000s (stocks) or the open interest\n"
                   "(futures contracts). Any failure ends with one line on standard error and exit code 1; a wrong\n"
                   "call (unknown option, bad value, unknown instrument) with exit code 2.\n",
                   runBars);

}  // namespace
}  // namespace lq::cli
