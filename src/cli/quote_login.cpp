/*
 * Implements the windowless login pieces the quote commands share, and the lookup of instruments
 * by a typed code. CliPrompts and CliSessionUi record blocking text instead of asking the user, so
 * a command's run loop can stop once failure or blocked is set. CliTerminal::open builds the
 * terminal, starts the transport, applies the proxy and fixes the password before any connect.
 * findInstrument and findProductContracts search the loaded MarketData. The latter orders a
 * product's contracts by the month that contractMonth parses from each exchange ID.
 */
#include "cli/quote_login.h"

#include <algorithm>
#include <cctype>
#include <iostream>

#include "platform/chinatime.h"
#include "platform/gbk.h"
#include "platform/proxy_settings.h"
#include "quotelink/remembered_password.h"

#include <cstdlib>

namespace lq::cli {

void CliPrompts::message(std::string_view text, std::string_view, Icon icon) {
    // Errors and warnings are stored as the failure, a later one replacing an earlier one. Other
    // messages only go to stderr.
    if (icon == Icon::Error || icon == Icon::Warning) failure = std::string(text);
    else std::cerr << text << "\n";
}

bool CliPrompts::yesNo(std::string_view text, std::string_view) {
    // Every yes/no question is answered no, and its text becomes the failure that ends the
    // command.
    failure = std::string(text);
    return false;
}

// No text input is ever supplied.
std::optional<std::string> CliPrompts::input(std::string_view, std::string_view, bool, std::string_view) {
    return std::nullopt;
}

std::optional<LoginAnswer> CliSessionUi::askLogin(const LoginRequest& r) {
    // Without a password the login is declined. The user comes from --user when given, otherwise
    // from the request.
    if (!password) return std::nullopt;
    return LoginAnswer{r.current, user.empty() ? r.user : user, *password, false};
}

void CliSessionUi::showProgress(const std::string& text) {
    // rfind from position 0 tests for a prefix. Progress text starting with 版本太旧 marks the login
    // as blocked.
    if (text.rfind("版本太旧", 0) == 0) blocked = text;
}

void CliSessionUi::showServerMessage(const std::string& text) { std::cerr << "主站消息: " << text << "\n"; }

void CliSessionUi::newerVersionAvailable(std::uint32_t latest) {
    std::cerr << "luqiao-cli " << command << ": the server offers a newer client version (" << latest << ")\n";
}

std::optional<InstrumentRef> findInstrument(const MarketData& md, const std::string& code) {
    // Tries the exchange ID first, then stock codes, then futures codes, comparing GBK text. The
    // first match wins.
    if (auto ref = md.findByExchangeId(code)) return ref;
    const std::string g = utf8ToGbk(code);
    for (const auto& rec : md.stocks().records()) {
        if (rec.key.codeText() == g) return md.find(rec.key);
    }
    for (int i = 0; i < md.futures().count(); ++i) {
        const QhCodeRec* rec = md.futures().code(i);
        if (rec && rec->key.codeText() == g) return md.find(rec->key);
    }
    return std::nullopt;
}

namespace {

// The contract month of an exchange ID as months since year 0: "cu2405" → 2024-05; the
// Zhengzhou exchange's "SR405" names its year by one digit, read within the decade around the
// market's data year. Nothing when the ID is not the product's letters and a month.
std::optional<int> contractMonth(std::string_view id, std::string_view product, int dataYear) {
    // The ID must be longer than the product, and the product letters must match without regard to
    // case.
    if (id.size() <= product.size()) return std::nullopt;
    for (std::size_t i = 0; i < product.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(id[i])) != std::tolower(static_cast<unsigned char>(product[i])))
            return std::nullopt;
    }
    const std::string_view digits = id.substr(product.size());
    if (digits.size() != 3 && digits.size() != 4) return std::nullopt;
    int value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    // The last two digits are the month. With four digits the rest is the year within 2000, so
    // "2405" gives year 2024 and month 5.
    const int month = value % 100;
    if (month < 1 || month > 12) return std::nullopt;
    int year = 2000 + value / 100;
    if (digits.size() == 3) {
        // Three digits take their year from the decade of dataYear. The accepted range runs from
        // dataYear - 1 to dataYear + 8: with dataYear 2029, "405" gives 2024, which is below 2028,
        // so it becomes 2034.
        year = dataYear - dataYear % 10 + value / 100;
        if (year < dataYear - 1) year += 10;
    }
    // Months counted with January as 0, so year 2024 and month 5 give 24288 + 4 = 24292. Later
    // months sort higher.
    return year * 12 + month - 1;
}

}  // namespace

std::vector<InstrumentRef> findProductContracts(const MarketData& md, const std::string& product) {
    if (product.empty()) return {};
    // Dividing the yyyymmdd value of the futures data time by 10000 leaves the year.
    const int dataYear = chinaYmd(static_cast<std::int64_t>(md.futuresDataTime())) / 10000;
    std::vector<std::pair<int, InstrumentRef>> found;
    for (int i = 0; i < md.futures().count(); ++i) {
        const QhInfoRec* info = md.futures().info(i);
        const QhCodeRec* code = md.futures().code(i);
        // Skips slots without both records, kinds without the futures bit, and options.
        if (!info || !code || (info->kind & kKindFutures) == 0 || info->isOption()) continue;
        const auto month = contractMonth(info->idText(), product, dataYear);
        if (!month) continue;
        if (auto ref = md.find(code->key)) found.emplace_back(*month, *ref);
    }
    // stable_sort keeps the listing order of contracts with the same month.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<InstrumentRef> out;
    for (const auto& f : found) out.push_back(f.second);
    return out;
}

// Members are initialised in declaration order, so profile, transport and credentials exist before
// the frame is built from them. The credential store may be absent.
CliTerminal::CliTerminal(const Installation& home, std::string commandName)
    : profile(home.profilePath()),
      transport(loop),
      credentials(CredentialStore::open(CredentialStore::defaultKeyFile())),
      ui(std::move(commandName)),
      messages(windows) {
    // System messages recorded by the windows are echoed as stderr lines.
    windows.echo = [](const std::string& t) { std::cerr << t << "\n"; };
    frame = std::make_unique<MarketFrame>(MarketFrame::Ports{loop, transport, home, profile, prompts, ui, &messages,
                                                             credentials ? &*credentials : nullptr});
    // The core's fatal callback writes through this pointer, so it must be set before the frame
    // runs.
    coreEvents.prompts = &prompts;
    frame->viewListener = &coreEvents;
}

void CliTerminal::CoreEvents::fatal(std::string_view text) {
    // Only the first failure is kept, so a later fatal text does not hide the reason the command
    // first stopped.
    if (!prompts->failure) prompts->failure = std::string(text);
}

std::unique_ptr<CliTerminal> CliTerminal::open(const Installation& home, std::string commandName,
                                               const std::string& user, std::string* error) {
    auto t = std::make_unique<CliTerminal>(home, std::move(commandName));
    if (!t->transport.init(home.profilePath())) {
        *error = "quote transport could not start";
        return nullptr;
    }
    // The proxy settings are read at start-up, as the terminal does; the transport takes them.
    std::string proxyWarning;
    // The proxy is applied process-wide before any connect. A load warning is printed, but opening
    // goes on.
    setProcessProxy(loadProxySettings(t->profile, t->credentials ? &*t->credentials : nullptr, &proxyWarning));
    if (!proxyWarning.empty()) std::cerr << "luqiao-cli " << t->ui.command << ": " << proxyWarning << "\n";
    t->ui.user = utf8ToGbk(user);  // names travel as GBK
    // The command never asks: the password comes from the environment or the remembered one.
    // What is hashed is the password's GBK bytes, as the desktop sends them; the environment
    // holds UTF-8.
    if (const char* env = std::getenv("LUQIAO_PASSWORD")) {
        // Exact conversion gives nothing when the UTF-8 text has a character GBK cannot hold, and
        // that ends the opening.
        t->ui.password = utf8ToGbkExact(env);
        if (!t->ui.password) {
            *error = "LUQIAO_PASSWORD holds a character a password cannot have (not in GBK, or not UTF-8)";
            return nullptr;
        }
    }
    else if (t->credentials) t->ui.password = RememberedPassword(home.file("Enter.dat"), &*t->credentials).load();
    if (!t->ui.password) {
        *error = "no password: set LUQIAO_PASSWORD or remember one in the terminal";
        return nullptr;
    }
    return t;
}

}  // namespace lq::cli
