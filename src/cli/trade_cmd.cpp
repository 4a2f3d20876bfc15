// luqiao-cli trade: set up a broker, log an account in and out, list its positions, orders,
// trades and funds, place and cancel orders. Every call logs in, does its work and logs out; the
// transport (gateway or CTP) is the one the broker is marked for.

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>

#include "cli/command.h"
#include "core/market_data.h"
#include "platform/credentials.h"
#include "platform/eventloop.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/proxy_settings.h"
#include "platform/quote_link_login.h"
#include "trading/account_transport.h"
#include "trading/group_file.h"
#include "trading/group_login.h"
#include "trading/group_order.h"
#include "trading/order_entry.h"
#include "trading/order_request.h"
#include "trading/trade_message_log.h"
#include "trading/trade_codes.h"
#include "trading/trade_config.h"
#include "trading/trade_instruments.h"

namespace lq::cli {
namespace {

// Runs the trade subcommand: runTrade checks each option against the single action named and
// dispatches. setup edits LqTrade.ini, group writes an encrypted group file, log prints the saved
// message log and order --group goes to groupOrder; every other action goes through target
// (broker, server, password), then open (login and the account's lists on a Session), then its own
// work, then stops the transport and saves the request sequence. Each call drives its own
// PlainEventLoop with runUntil, waiting on flags the transport's event callbacks set, while a
// one-second timer ticks the transports. RequestSequence starts from System/TaIndex and is written
// back afterwards.
constexpr const char* kName = "trade";
// Printed for a wrong call; a new option must also go into the option lists given to Args::parse
// and into the per-action checks in runTrade, or it is refused.
constexpr const char* kUsage =
    "usage: luqiao-cli trade setup --home DIR --broker NAME (--gateway HOST:PORT | --ctp HOST:PORT)\n"
    "                              [--broker-id ID] [--link-id ID]\n"
    "       luqiao-cli trade login --home DIR --broker NAME --account ID [--remember]\n"
    "       luqiao-cli trade positions|orders|trades|funds --home DIR --broker NAME --account ID [--csv]\n"
    "       luqiao-cli trade order --home DIR --broker NAME --account ID --code CODE --side buy|sell\n"
    "                              --offset open|close|closetoday --price P|market --lots N [--type fak|fok] [--wait S]\n"
    "       luqiao-cli trade cancel --home DIR --broker NAME --account ID (--order N | --all) [--wait S]\n"
    "       luqiao-cli trade order --home DIR --group N --rule R --code CODE --side buy|sell\n"
    "                              --offset open|close|closetoday --price P|market --lots N [--type fak|fok] [--wait S]\n"
    "       luqiao-cli trade group --home DIR --group N BROKER/ACCOUNT:WEIGHT ...\n"
    "       luqiao-cli trade log --home DIR\n"
    "\n"
    "setup writes the broker and its server into LqTrade.ini (\"TradeBroke\", \"TradeServers\"); a\n"
    "broker set up with --ctp trades through CTP, one with --gateway through the trade gateway.\n"
    "The trading password comes from $LUQIAO_TRADE_PASSWORD, else from the credential store (login\n"
    "--remember keeps it there, protected). Each call logs in, confirms the day's statement when the\n"
    "broker asks, does its work and logs out. login prints the funds; order waits up to --wait\n"
    "seconds (default 10) for the order to fill, rest or end and prints its orders row; cancel\n"
    "likewise. --timeout S (default 20) bounds the login. Any failure ends with one line on standard\n"
    "error and exit code 1; a wrong call with exit code 2.\n"
    "group writes the group file Team%02d.txt (group 1-99) of the accounts given, the first one\n"
    "leading; their passwords are the first lines of standard input, one per account in the order\n"
    "given. It prints group,broker,account,weight rows.\n"
    "order --group logs every account of group N in (each through its own link; the password is the\n"
    "lead account's, from $LUQIAO_TRADE_PASSWORD or the credential store), sizes the order by rule R\n"
    "with --lots as the rule's figure (0 same lots, 1 same amount, 2 funds %, 3 first account then\n"
    "funds ratio, 4 position %, 5 first account then position ratio, 6 weights, 7 multiples of the\n"
    "weights), places one order per account (a close at SHFE/INE may split into close today and\n"
    "close) and prints an orders row for each. Rules 1 and 2 size by each account's openable lots at\n"
    "the order's --price (a limit price): the broker is asked for the account's margin rate and the\n"
    "lots multiplier comes from the futures tables of the installation's last quote login; each\n"
    "account's openable lots go to standard error.\n"
    "CSV headers: positions account,code,side,lots,today_lots,avg_price,profit; orders\n"
    "account,order,code,side,offset,price,lots,traded,state; trades\n"
    "account,trade,order,code,side,offset,price,lots,time; funds\n"
    "account,pre_balance,balance,available,margin,frozen,close_profit,position_profit,commission,risk.\n";

// In the installation folder: section Accounts maps secretKey(broker key, account) to the hex of a
// credential-store-protected password, written by login --remember and read by target and
// groupOrder.
constexpr const char* kSecretsFile = "TradePass.ini";

// Four decimals, then trailing zeros and a bare dot are cut: 12.5 gives 12.5000 then 12.5; 100
// gives 100.0000 then 100, the dot stopping the cut before the integer's zeros; -0.00001 gives
// -0.0000, then -0, which is returned as 0.
std::string num(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    std::string s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

// Splits at the last colon, so the port is whatever follows it; a leading colon (empty host) or a
// port outside 1-65535 fails. host and port are written before the final check that the host is
// under 40 bytes with no blanks, so a caller must disregard them when false comes back.
bool splitHostPort(const std::string& hp, std::string& host, int& port) {
    const auto colon = hp.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    const auto p = parseInteger(hp.substr(colon + 1), 1, 65535);
    if (!p) return false;
    host = hp.substr(0, colon);
    port = static_cast<int>(*p);
    return host.size() < 40 && host.find_first_of(" \t\r\n") == std::string::npos;
}

// kFlagSell set means sell; any other flags read as buy.
std::string sideText(std::uint8_t flags) { return (flags & kFlagSell) ? "sell" : "buy"; }
// Close today is tested first, so a record with both close bits reads as closetoday; neither bit
// means open.
std::string offsetText(std::uint8_t flags) {
    if (flags & kFlagCloseToday) return "closetoday";
    if (flags & kFlagClose) return "close";
    return "open";
}

// Broker key, slash, account: broker 2 and account 8001 give 2/8001. The key is the broker's place
// in LqTrade.ini, so moving brokers there changes which remembered entry matches.
std::string secretKey(int brokerKey, const std::string& account) { return std::to_string(brokerKey) + "/" + account; }

// Two lowercase hex digits per byte, high nibble first: byte 0x3a gives 3a.
std::string hexOf(ByteView b) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (auto c : b) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}
// Reverse of hexOf for lowercase digits only: any other character, uppercase included, gives an
// empty result, and an odd last character is dropped. target and groupOrder pass the result
// straight to unprotect.
Bytes unhex(std::string_view s) {
    Bytes out;
    auto val = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
        const int hi = val(s[i]), lo = val(s[i + 1]);
        if (hi < 0 || lo < 0) return {};
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return out;
}

int setup(const Args& args) {
    const std::string broker = *args.get("broker");
    const bool ctp = args.has("ctp");
    // Equal on both sides means both or neither were given; exactly one is required.
    if (ctp == args.has("gateway")) return usageError(kName, "setup needs one of --gateway HOST:PORT and --ctp HOST:PORT");
    std::string host;
    int port = 0;
    const std::string hp = *args.get(ctp ? "ctp" : "gateway");
    if (!splitHostPort(hp, host, port)) return usageError(kName, "bad address '" + hp + "' (HOST:PORT)");
    // Defaults to 0000 when --broker-id is absent.
    const std::string brokerId = args.get("broker-id", "0000");
    if (brokerId.empty() || brokerId.size() > 10 || brokerId.find_first_of(" \t") != std::string::npos)
        return usageError(kName, "--broker-id takes 1 to 10 characters without blanks");
    const std::string linkId = args.get("link-id", "");
    if (linkId.size() > 20 || linkId.find_first_of(" \t") != std::string::npos)
        return usageError(kName, "--link-id takes up to 20 characters without blanks");
    // The name becomes an ini key, hence the ban on '=', brackets and line breaks.
    if (broker.empty() || broker.size() > 20 || broker.find_first_of("=[]\r\n") != std::string::npos)
        return usageError(kName, "--broker takes a name of 1 to 20 bytes without '=', '[' or ']'");

    const fs::path home = *args.get("home");
    std::error_code ec;
    // Its error is not checked; only the setString results below are.
    fs::create_directories(home, ec);
    Profile ini(home / "LqTrade.ini");
    // Brokers are numbered by their place in "TradeBroke": an existing name keeps its place.
    const auto brokers = ini.keys("TradeBroke");
    // A new name gets the next place; the loop keeps the last match under Profile::sameName, so an
    // existing name keeps its index and its entries are overwritten.
    int brokerKey = static_cast<int>(brokers.size());
    for (std::size_t i = 0; i < brokers.size(); ++i)
        if (Profile::sameName(brokers[i], broker)) brokerKey = static_cast<int>(i);
    char flags[8];
    // A CTP broker writes kBrokerFlagCtp in hex, a gateway broker 0.
    std::snprintf(flags, sizeof flags, "%x", ctp ? kBrokerFlagCtp : 0);
    std::string error = ini.setString("TradeBroke", broker, std::string(flags) + " " + brokerId);
    std::string server = std::to_string(brokerKey) + " " + host + " " + std::to_string(port);
    if (!linkId.empty()) server += " " + linkId;
    if (error.empty()) error = ini.setString("TradeServers", broker, server);
    // A CTP server's fronts are listed in a section of its own.
    if (error.empty() && ctp) error = ini.setString(broker, "1", "tcp://" + host + ":" + std::to_string(port));
    // Maps the broker key back to the broker's name.
    if (error.empty()) error = ini.setString("TaSvrSel", std::to_string(brokerKey), broker);
    if (!error.empty()) return fail(kName, error);
    std::cout << "broker " << broker << " (" << (ctp ? "ctp" : "gateway") << ") server " << host << ":" << port << "\n";
    return 0;
}

// The installation's futures tables as its last quote login saved them (QianDuan1.dat) give the
// broker's instruments their references and lots multipliers, with no quote
// server. Without the file (no quote login yet) they are known by their IDs alone, a multiplier of
// 1. There is no live price here: the broker's own profit figures stand.
std::shared_ptr<const TradeInstruments> installationInstruments(const fs::path& home) {
    // Only the installation port is given; no live feed is involved.
    const Installation installation(home);
    MarketData market(MarketDataPorts{&installation, nullptr, nullptr});
    // nullptr when the futures file is missing, its replay fails or it holds no futures; callers
    // then carry on without instrument tables.
    if (!fs::exists(installation.file(MarketData::kFuturesFile)) || !market.replaySaved(Family::Futures).ok() ||
        market.futures().count() == 0)
        return nullptr;
    return TradeInstruments::fromTables(market);
}

// One logged-in account for the length of a command.
struct Session {
    // Each Session wait goes through runUntil on this loop.
    PlainEventLoop loop;
    // The account's orders, trades, positions and funds as the transport fills them in; every
    // listing reads from here.
    TradeManager store;
    // Built by open; declared after loop and store, so it is destroyed before them.
    std::unique_ptr<AccountTransport> transport;
    // Empty until the loggedIn event; then whether the login succeeded.
    std::optional<bool> loginOk;
    // The login's reason text, still in GBK.
    std::string reason;
    // Last message of level 128 or more; order and cancel report it as the refusal reason.
    std::string lastError;
    // Query kinds reported as listed; open waits for orders, trades, positions and funds.
    std::set<QueryKind> listed;
    // Store index and reason of each insertFailed event; one entry ends the order wait.
    std::vector<std::pair<std::int32_t, std::string>> insertFailures;
    // Set by a link-down event and never cleared; it ends open's list wait at once.
    bool linkLost = false;
    // 0 means no timer is running.
    EventLoop::TimerId ticker = 0;

    // Covers the returns after open: the timer is stopped only while ticker is still set, and the
    // transport is stopped whenever one was built.
    ~Session() {
        if (ticker) loop.stopTimer(ticker);
        if (transport) transport->stop();
    }
};

// What target resolves for one account: the login for makeAccountTransport, where the request
// sequence restarts, and the installation folder.
struct Target {
    TradeLogin login;
    int taIndex = 0;
    fs::path home;
};

// Reads the configuration and the password; nothing (with *code set) on failure.
std::optional<Target> target(const Args& args, int* code) {
    Target t;
    t.home = *args.get("home");
    TradeConfig config(t.home);
    // A missing LqTrade.ini is a failure (exit 1), not a usage error.
    if (!fs::exists(config.iniPath())) {
        *code = fail(kName, config.iniPath().string() + " 不存在!");
        return std::nullopt;
    }
    config.load();
    const std::string brokerName = *args.get("broker");
    int key = -1;
    // The broker's index in the configuration is its key; the last name matching under sameName
    // wins.
    for (std::size_t i = 0; i < config.brokers().size(); ++i)
        if (Profile::sameName(config.brokers()[i].name, brokerName)) key = static_cast<int>(i);
    if (key < 0) {
        *code = usageError(kName, "no broker '" + brokerName + "' in LqTrade.ini (see trade setup)");
        return std::nullopt;
    }
    TradeLogin& l = t.login;
    l.brokerKey = key;
    l.brokerName = brokerName;
    l.broker = config.brokers()[static_cast<std::size_t>(key)].entry;
    // Gateway unless the broker entry is marked CTP.
    l.transport = l.broker.isCtp() ? Transport::Ctp : Transport::Gateway;
    const std::string selected = config.selectedServer(key);
    const TradeServerEntry* server = nullptr;
    // The broker's first server is taken, then replaced by any whose name equals the selected one:
    // servers X, Y, Z with Y selected give Y; with no name matching, X.
    for (const auto& s : config.servers()) {
        if (s.type != key) continue;
        if (!server || fieldText(s.name) == selected) server = &s;
    }
    if (!server) {
        *code = fail(kName, "broker '" + brokerName + "' has no server in LqTrade.ini");
        return std::nullopt;
    }
    l.server = *server;
    // CTP fronts are looked up by the server's name; a gateway gets one host:port built from the
    // server entry.
    if (l.transport == Transport::Ctp) {
        l.addresses = config.frontAddresses(fieldText(server->name));
    } else {
        l.addresses.push_back(std::string(fieldText(server->address)) + ":" + std::to_string(server->port));
    }
    l.accountId = *args.get("account");
    l.builtIns = config.builtIns();
    l.home = t.home;
    // Without saved futures tables the login carries no instrument lookups.
    if (const auto instruments = installationInstruments(t.home)) {
        l.instruments = TradeInstruments::lookup(instruments);
        l.instrumentAt = TradeInstruments::indexLookup(instruments);
    }
    // Where RequestSequence will start in open.
    t.taIndex = config.system().taIndex;

    // A nonempty $LUQIAO_TRADE_PASSWORD wins; else the remembered blob for this broker key and
    // account is unhexed and unprotected, and a missing store, missing entry or failed unprotect
    // ends the call.
    if (const char* pw = std::getenv("LUQIAO_TRADE_PASSWORD"); pw && *pw) {
        l.password = pw;
    } else {
        std::string error;
        auto store = CredentialStore::open(CredentialStore::defaultKeyFile(), &error);
        const Profile secrets(t.home / kSecretsFile);
        const auto blob = secrets.find("Accounts", secretKey(key, l.accountId));
        std::optional<std::string> pw2;
        if (store && blob) pw2 = store->unprotect(unhex(*blob));
        if (!pw2) {
            *code = fail(kName, "no password: set $LUQIAO_TRADE_PASSWORD (or log in once with --remember)");
            return std::nullopt;
        }
        l.password = std::move(*pw2);
    }
    // Catches an empty stored password; an empty variable has already fallen through to the store.
    if (l.password.empty()) {
        *code = fail(kName, "no password: set $LUQIAO_TRADE_PASSWORD");
        return std::nullopt;
    }
    return t;
}

// The proxy of the terminal's profile, for every link this process opens.
void useProfileProxy(const fs::path& home) {
    // The lambda runs once, now: no profile gives default ProxySettings, and the proxy is loaded
    // without a credential store when none opens.
    setProcessProxy([&] {
        const Installation inst(home);
        if (!fs::exists(inst.profilePath())) return ProxySettings{};
        Profile profile(inst.profilePath());
        auto store = CredentialStore::open(CredentialStore::defaultKeyFile());
        return loadProxySettings(profile, store ? &*store : nullptr);
    }());
}

// Logs in and waits for the account's lists; empty on success, else the reason.
std::string open(Session& s, Target& t, std::int64_t timeoutMs) {
    // Before the transport exists, so its first request reference follows the one saved by the
    // last call.
    RequestSequence::start(t.taIndex);
    useProfileProxy(t.home);
    AccountTransportEvents events;
    // The callbacks hold the Session by reference; the Session owns the transport that calls them.
    events.loggedIn = [&s](bool ok, std::string_view reason) {
        s.loginOk = ok;
        s.reason = std::string(reason);
    };
    // Each statement is confirmed at once, with no text shown.
    events.statement = [&s](std::string_view) {
        if (s.transport) s.transport->confirmStatement();
    };
    events.link = [&s](bool up, std::string_view) {
        if (!up) s.linkLost = true;
    };
    events.listed = [&s](QueryKind k) { s.listed.insert(k); };
    // Only recorded here; runTrade's order wait stops on the first one.
    events.insertFailed = [&s](std::int32_t index, std::string_view reason) { s.insertFailures.emplace_back(index, std::string(reason)); };
    // Only messages of level 128 or more are kept, the latest replacing the earlier.
    events.message = [&s](std::string_view text, int level) {
        if (level >= 128) s.lastError = std::string(text);
    };
    std::string error;
    s.transport = makeAccountTransport(t.login, s.store, s.loop, std::move(events), &error);
    // The password is zeroed as soon as makeAccountTransport returns, whether it worked or not;
    // the string keeps its length as zero bytes, so it still reads as nonempty. login --remember
    // therefore protects it before open is called.
    sodium_memzero(t.login.password.data(), t.login.password.size());
    if (!s.transport) return error;
    // Repeating every 1000 ms; the transport's tick runs on it until the timer is stopped.
    s.ticker = s.loop.startTimer(1000, true, [&s] { s.transport->tick(); });
    s.transport->start();
    // First wait, up to timeoutMs for the loggedIn event; a refusal returns the broker's reason
    // converted from GBK.
    if (!s.loop.runUntil([&s] { return s.loginOk.has_value(); }, timeoutMs)) return "timed out logging in";
    if (!*s.loginOk) return gbkToUtf8(s.reason);
    // The lists the login asked for, then fresh funds (they come after the lists).
    s.transport->query(QueryKind::Funds);
    const bool listed = s.loop.runUntil(
        [&s] {
            return s.linkLost || (s.listed.count(QueryKind::Orders) && s.listed.count(QueryKind::Trades) &&
                                  s.listed.count(QueryKind::Positions) && s.listed.count(QueryKind::Funds));
        },
        timeoutMs);
    if (s.linkLost) return "the link went down";
    if (!listed) return "timed out waiting for the account's lists";
    return {};
}

// Called after open, on its failure and at the end of runTrade. Only the low 16 bits are kept: a
// sequence of 70000 is saved as 4464.
void saveSequence(const Target& t) {
    Profile ini(t.home / "LqTrade.ini");
    // The next call starts 1000 further on, so no request reference of this one comes again soon.
    ini.setInt("System", "TaIndex", RequestSequence::current() & 0xFFFF);
}

// One CSV orders row: price 0 prints as market, and state 0 as '-', any other state as its byte
// taken as a character.
std::string orderRow(const std::string& account, const OrderRecord& o) {
    return account + "," + std::to_string(o.orderNumber) + "," + std::string(o.id.idText()) + "," + sideText(o.flags) +
           "," + offsetText(o.flags) + "," + (o.price == 0 ? std::string("market") : num(o.price)) + "," +
           std::to_string(o.volume) + "," + std::to_string(o.tradedVolume) + "," +
           std::string(1, o.state ? static_cast<char>(o.state) : '-');
}

// frozen sums frozen margin and other frozen funds; the balance column is the dynamic equity.
// --csv gives a header and one row, else a labelled list with risk followed by a percent sign.
void printFunds(const std::string& account, const AccountFunds& f, bool csv) {
    const double frozen = f.frozenMargin + f.otherFrozen;
    if (csv) {
        std::cout << "account,pre_balance,balance,available,margin,frozen,close_profit,position_profit,commission,risk\n";
        std::cout << account << "," << num(f.preBalance) << "," << num(f.dynamicEquity) << "," << num(f.available) << ","
                  << num(f.margin) << "," << num(frozen) << "," << num(f.closeProfit) << "," << num(f.positionProfit)
                  << "," << num(f.commission) << "," << num(f.riskDegree) << "\n";
        return;
    }
    std::printf("account          %s\n", account.c_str());
    std::printf("pre-balance      %s\nbalance          %s\navailable        %s\nmargin           %s\n",
                num(f.preBalance).c_str(), num(f.dynamicEquity).c_str(), num(f.available).c_str(), num(f.margin).c_str());
    std::printf("frozen           %s\nclose profit     %s\nposition profit  %s\ncommission       %s\nrisk             %s%%\n",
                num(frozen).c_str(), num(f.closeProfit).c_str(), num(f.positionProfit).c_str(), num(f.commission).c_str(),
                num(f.riskDegree).c_str());
}

// The order's fields of an order call (code, side, offset, price, lots, type); false with *code
// set when one is missing or wrong.
bool orderFields(const Args& args, OrderRequest& request, int* code) {
    std::string error;
    for (const char* o : {"code", "side", "offset", "price", "lots"})
        if (!args.get(o)) return *code = usageError(kName, std::string("--") + o + " is required"), false;
    const std::string instrument = *args.get("code");
    // Market 0 means the ID maps to no market; IDs over 30 characters are refused too.
    request.market = marketOfInstrumentId(instrument);
    if (instrument.size() > 30 || request.market == 0) return *code = usageError(kName, "unknown instrument " + instrument), false;
    request.instrumentId = instrument;
    const std::string side = *args.get("side"), offset = *args.get("offset"), price = *args.get("price");
    if (side != "buy" && side != "sell") return *code = usageError(kName, "--side is buy or sell"), false;
    if (offset != "open" && offset != "close" && offset != "closetoday")
        return *code = usageError(kName, "--offset is open, close or closetoday"), false;
    // Sell with closetoday gives kFlagSell|kFlagCloseToday; buy with open gives 0.
    request.flags = static_cast<std::uint8_t>((side == "sell" ? kFlagSell : 0) |
                                              (offset == "close" ? kFlagClose : offset == "closetoday" ? kFlagCloseToday : 0));
    // For market the price is left as the request has it; groupOrder's rules 1 and 2 refuse an
    // order whose price is not above 0.
    if (price != "market") {
        char* end = nullptr;
        request.price = std::strtod(price.c_str(), &end);
        // The whole text must parse; NaN fails !(price > 0), and prices above 1e9 are refused.
        if (price.empty() || end != price.c_str() + price.size() || !(request.price > 0) || request.price > 1e9)
            return *code = usageError(kName, "--price is a positive number or 'market'"), false;
        const auto dot = price.find('.');
        // Decimals are the digits typed after the dot, at most 6: 3500.25 gives 2, 3500 gives 0,
        // 1.1234567 gives 6.
        request.decimals = static_cast<std::uint8_t>(dot == std::string::npos ? 0 : std::min<std::size_t>(price.size() - dot - 1, 6));
    }
    // 1 to 100000; the default 0 is never taken, since --lots was required above.
    const auto lots = args.integer("lots", 1, 100000, 0, &error);
    if (!lots) return *code = usageError(kName, error), false;
    request.volume = static_cast<std::int32_t>(*lots);
    if (const auto type = args.get("type")) {
        if (*type != "fak" && *type != "fok") return *code = usageError(kName, "--type is fak or fok"), false;
        // fak is 1 and fok 2; without --type the request keeps its default.
        request.orderType = *type == "fak" ? 1 : 2;
    }
    return true;
}

// trade group: the accounts and weights of a group, with passwords from standard input.
int writeGroup(const Args& args) {
    std::string error;
    const auto group = args.integer("group", 1, kMaxGroupNumber, 0, &error);
    // An absent --group yields the default 0 with no error text, hence the separate message.
    if (!group || *group == 0) return usageError(kName, error.empty() ? "--group N (1-99) is required" : error);
    const auto& words = args.positional();
    // words[0] is the action itself, so one account needs two words.
    if (words.size() < 2) return usageError(kName, "group needs at least one BROKER/ACCOUNT:WEIGHT");
    const fs::path home = *args.get("home");
    TradeConfig config(home);
    if (!fs::exists(config.iniPath())) return fail(kName, config.iniPath().string() + " 不存在!");
    config.load();
    std::vector<GroupFileAccount> accounts;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        // First slash, last colon: Alpha/8001:1.5 gives broker Alpha, account 8001 and weight 1.5;
        // a colon before the slash is refused.
        const auto slash = w.find('/');
        const auto colon = w.rfind(':');
        if (slash == std::string::npos || colon == std::string::npos || colon < slash)
            return usageError(kName, "'" + w + "' is not BROKER/ACCOUNT:WEIGHT");
        const std::string broker = w.substr(0, slash), id = w.substr(slash + 1, colon - slash - 1);
        const std::string weightText = w.substr(colon + 1);
        char* end = nullptr;
        const double weight = std::strtod(weightText.c_str(), &end);
        // The whole weight text must parse, from 0 to 1e6; NaN fails !(weight >= 0).
        if (weightText.empty() || end != weightText.c_str() + weightText.size() || !(weight >= 0) || weight > 1e6)
            return usageError(kName, "weight of '" + w + "' is not a number of 0 or more");
        if (!isValidAccountId(id)) return usageError(kName, "'" + id + "' is not an account id (1-17 letters, digits, '_' or '-')");
        int key = -1;
        for (std::size_t b = 0; b < config.brokers().size(); ++b)
            if (Profile::sameName(config.brokers()[b].name, broker)) key = static_cast<int>(b);
        if (key < 0) return usageError(kName, "no broker '" + broker + "' in LqTrade.ini (see trade setup)");
        // The broker's selected server, else its first one.
        const std::string selected = config.selectedServer(key);
        int server = -1;
        for (std::size_t k = 0; k < config.servers().size(); ++k) {
            const auto& sv = config.servers()[k];
            if (sv.type != key) continue;
            // Same choice as in target, but keeping the server's index in the configuration's
            // list, which the group file stores.
            if (server < 0 || fieldText(sv.name) == selected) server = static_cast<int>(k);
        }
        if (server < 0) return fail(kName, "broker '" + broker + "' has no server in LqTrade.ini");
        GroupFileAccount a;
        a.brokerKey = key;
        a.accountId = id;
        a.serverIndex = server;
        // Stored as float, so the printed weight is the float's value cut to four decimals.
        a.weight = static_cast<float>(weight);
        a.tradingCodes = {'0', 0, 0, 0, 0};  // completed by the login's trading-code query
        a.accountNumber = config.accountNumberFor(key, id);
        accounts.push_back(std::move(a));
    }
    // Passwords are read only after every word has checked out, one line per account in argument
    // order; a trailing CR from CRLF input is dropped.
    for (GroupFileAccount& a : accounts) {
        if (!std::getline(std::cin, a.password)) return fail(kName, "standard input ended before the password of " + a.accountId);
        if (!a.password.empty() && a.password.back() == '\r') a.password.pop_back();
        if (a.password.empty()) return fail(kName, "empty password for " + a.accountId);
    }
    const auto value = loadInstallationValue(defaultInstallationValueFile(), &error);
    if (!value) return fail(kName, error);
    // The same key groupOrder derives to read the file back, from the installation value and the
    // built-in gateway key.
    const Des::Key key = groupFileKey(*value, config.builtIns().gatewayKey);
    const fs::path folder = groupFolder(home);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (std::string e = writeGroupFile(folder, static_cast<int>(*group), accounts, key); !e.empty()) return fail(kName, e);
    std::cout << "group,broker,account,weight\n";
    // Broker names come from the configuration, so the spelling printed is the configured one.
    for (const GroupFileAccount& a : accounts)
        std::cout << *group << "," << config.brokers()[static_cast<std::size_t>(a.brokerKey)].name << "," << a.accountId
                  << "," << num(a.weight) << "\n";
    return 0;
}

// Order entry's messages, kept for the failure line: nothing is asked in a command.
class CommandDialogs : public OrderEntryDialogs {
public:
    // Declines every question order entry asks, so nothing waits for an answer.
    bool confirm(std::string_view, std::string_view, std::string_view) override { return false; }
    // Keeps only the latest text, converted from GBK.
    void show(std::string_view text) override { shown = gbkToUtf8(text); }
    std::string shown;
};

// An order has come to rest: filled, working at the exchange, waiting for the open, or finished.
bool orderSettled(const OrderRecord& o) {
    // An all-traded state counts only once traded volume equals the order's volume: 1 of 2 lots
    // traded keeps the wait going. Partly traded, queued and waiting for the open count as
    // settled, so the wait does not hold out for a full fill.
    if (o.state == OrderState::kAllTraded) return o.tradedVolume == o.volume;
    return isFinalOrderState(o.state) || o.state == OrderState::kQueued || o.state == OrderState::kWaitOpen ||
           o.state == OrderState::kPartTraded;
}

// Rules 1 and 2: each member's openable lots at the order's price, as the multi-account ticket
// estimates them: the account's margin rate (asked of its transport unless the account's list has
// it) times the price and the lots multiplier makes one lot's margin. The gateway answers with the
// maximum volume it would accept, from which the rate is derived; an answer of 0 lots leaves no
// rate and counts as 0. Empty on success, else the reason.
std::string openableAtPrice(const GroupLogin& group, TradeManager& store, PlainEventLoop& loop, const OrderRequest& request,
                            const TradeInstrumentInfo& contract, std::int64_t timeoutMs, std::vector<GroupMember>& members) {
    // One question for the contract, in slot 0; noLot reads slot 0 of maxVolume and maxVolumeIndex
    // to match it.
    MarginRateQuestion q;
    q.instrument = contract.ref;
    q.market = request.market;
    q.instrumentId = request.instrumentId;
    q.price = request.price;
    q.slot = 0;
    // Member transports by their account index in the store.
    std::map<std::int32_t, AccountTransport*> transportOf;
    for (const auto& m : group.members())
        if (m->transport) transportOf[m->transport->accountIndex()] = m->transport.get();
    // The rate already held for this instrument, if any.
    const auto rateOf = [&](std::int32_t index) -> std::optional<double> {
        const auto account = store.account(index);
        return account ? account->marginRateOf(q.instrument.key) : std::nullopt;
    };
    // A gateway account whose broker allows no lot at all: its slot holds the 0 answer.
    const auto noLot = [&](std::int32_t index) {
        // Called only for members the loop below found a transport for, so transportOf[index] is
        // set here.
        const auto account = store.account(index);
        if (!account || transportOf[index]->transport() != Transport::Gateway) return false;
        const std::int16_t asked = account->maxVolumeIndex[0];
        const std::int32_t volume = account->maxVolume[0];
        // Slot 0 must answer for this instrument and say 0 lots.
        return asked == q.instrument.index && volume == 0;
    };
    for (const GroupMember& g : members) {
        AccountTransport* t = transportOf[g.storeIndex];
        if (!t) return "no link for an account of the group";
        // Fails only when the question was not sent, no rate is held yet, the link is a gateway
        // and slot 0 still holds -1; every other case goes on to wait for an answer.
        if (!lookupMarginRate(store, *t, g.storeIndex, q) && !rateOf(g.storeIndex) &&
            t->transport() == Transport::Gateway && store.account(g.storeIndex)->maxVolume[0] == -1)
            return "the broker of an account of the group was not asked for its margin rate (no trading code "
                   "for the exchange, or the link is down)";
    }
    // Every member needs a rate or a 0-lot answer within timeoutMs.
    const bool answered = loop.runUntil(
        [&] {
            for (const GroupMember& g : members)
                if (!rateOf(g.storeIndex) && !noLot(g.storeIndex)) return false;
            return true;
        },
        timeoutMs);
    if (!answered) return "timed out waiting for the accounts' margin rates";
    for (GroupMember& g : members) {
        const auto rate = rateOf(g.storeIndex);
        // One lot's margin is rate × price × multiplier: rate 0.12, price 3500 and multiplier 10
        // give 4200 per lot, which openableLots weighs against the member's available funds. No
        // rate or a negative result counts as 0 lots.
        const std::int32_t lots = rate ? openableLots(g.available, *rate * request.price * contract.multiplier) : -1;
        g.openable = lots < 0 ? 0 : lots;
    }
    return {};
}

// trade order --group: every account of the group logs in through its own link, the rule sizes
// each one's share and order entry sends one order per account (two for a split close).
int groupOrder(const Args& args) {
    // Everything that needs no network is checked first: group, rule, timeout, wait and the order
    // fields.
    std::string error;
    const auto group = args.integer("group", 1, kMaxGroupNumber, 0, &error);
    if (!group || *group == 0) return usageError(kName, error.empty() ? "--group N (1-99) is required" : error);
    if (!args.get("rule")) return usageError(kName, "--rule R (0-7) is required with --group");
    // Rules run from 0 to kGroupSizingCount-1; an absent --rule was refused just above, so the
    // default 0 is never taken.
    const auto rule = args.integer("rule", 0, kGroupSizingCount - 1, 0, &error);
    if (!rule) return usageError(kName, error);
    const bool byOpenable =
        *rule == static_cast<int>(GroupSizing::SameAmount) || *rule == static_cast<int>(GroupSizing::FundsPercent);
    const auto timeout = args.integer("timeout", 1, 3600, 20, &error);
    if (!timeout) return usageError(kName, error);
    const auto wait = args.integer("wait", 1, 3600, 10, &error);
    if (!wait) return usageError(kName, error);
    OrderRequest request;
    int code = 0;
    if (!orderFields(args, request, &code)) return code;
    // A market order leaves no price above 0, which these two rules need.
    if (byOpenable && !(request.price > 0))
        return usageError(kName, "rules 1 and 2 size by the openable lots at the order's price: give --price P");

    const fs::path home = *args.get("home");
    TradeConfig config(home);
    if (!fs::exists(config.iniPath())) return fail(kName, config.iniPath().string() + " 不存在!");
    config.load();
    // The broker's rows find their instruments here; rules 1 and 2 need the contract's index (the
    // gateway's maximum-volume question names it) and its lots multiplier.
    const auto instruments = installationInstruments(home);
    TradeInstrumentInfo contract{};
    // Without tables or without the instrument, contract stays zeroed: multiplier 0, which rules 1
    // and 2 refuse.
    if (instruments)
        if (const auto found = instruments->find(request.instrumentId)) contract = *found;
    if (byOpenable && contract.multiplier <= 0)
        return fail(kName, "rules 1 and 2 need " + request.instrumentId +
                               " in the futures tables of a quote login (its lots multiplier): log in to the quote "
                               "server once");
    const auto value = loadInstallationValue(defaultInstallationValueFile(), &error);
    if (!value) return fail(kName, error);
    const Des::Key key = groupFileKey(*value, config.builtIns().gatewayKey);
    // The group logs in as its lead account: that account's password opens it, as in the login dialog.
    GroupLoginRequest login;
    login.group = static_cast<int>(*group);
    {
        // The file is read with the key and checked against the configured broker and server
        // counts.
        auto content = readGroupFile(groupFolder(home), login.group, key, static_cast<int>(config.brokers().size()),
                                     static_cast<int>(config.servers().size()), &error);
        if (!content) return fail(kName, gbkToUtf8(error));
        // The lead is the file's first account; its ID and server index open the group login.
        const GroupFileAccount& lead = content->accounts.front();
        login.accountId = lead.accountId;
        login.serverIndex = lead.serverIndex;
        // Same source order as target: the variable, else the lead account's remembered password.
        if (const char* pw = std::getenv("LUQIAO_TRADE_PASSWORD"); pw && *pw) {
            login.password = pw;
        } else {
            auto credentials = CredentialStore::open(CredentialStore::defaultKeyFile(), &error);
            const auto blob = Profile(home / kSecretsFile).find("Accounts", secretKey(lead.brokerKey, lead.accountId));
            std::optional<std::string> pw2;
            if (credentials && blob) pw2 = credentials->unprotect(unhex(*blob));
            if (!pw2 || pw2->empty())
                return fail(kName, "no password for the lead account " + lead.accountId +
                                       ": set $LUQIAO_TRADE_PASSWORD (or log it in once with --remember)");
            login.password = std::move(*pw2);
        }
    }  // the passwords read here are wiped with the file's content

    // Started before any link opens, from the same TaIndex the single-account calls use.
    RequestSequence::start(config.system().taIndex);
    useProfileProxy(home);
    PlainEventLoop loop;
    TradeManager store;
    TradeMessageLog log;
    CommandDialogs dialogs;
    OrderEntry entry(store, loop, log, dialogs);
    struct Link {
        std::set<QueryKind> listed;
        bool down = false;
        std::string lastError;
    };
    std::map<std::string, Link> links;  // by account ID; nodes stay put for the events' references
    std::vector<std::string> refusals;
    // Called by the group login for each member: it wires that member's events to its own Link,
    // adds the installation's instrument tables to a copy of the login, builds the transport and
    // zeroes the copy's password.
    GroupLogin groupLogin(config, store, home, key,
                          [&](const TradeLogin& l, AccountTransportEvents ev, std::string* why) {
                              Link& link = links[l.accountId];
                              const std::string id = l.accountId;
                              ev.listed = [&link](QueryKind k) { link.listed.insert(k); };
                              ev.link = [&link](bool up, std::string_view) {
                                  if (!up) link.down = true;
                              };
                              ev.message = [&link](std::string_view text, int level) {
                                  if (level >= 128) link.lastError = gbkToUtf8(text);
                              };
                              // Each refusal is noted with its account ID and also passed on to
                              // order entry.
                              ev.insertFailed = [&, id](std::int32_t index, std::string_view reason) {
                                  refusals.push_back(id + ": " + gbkToUtf8(reason));
                                  entry.insertFailed(index, reason);
                              };
                              TradeLogin withTables = l;
                              if (instruments) {
                                  withTables.instruments = TradeInstruments::lookup(instruments);
                                  withTables.instrumentAt = TradeInstruments::indexLookup(instruments);
                              }
                              auto transport = makeAccountTransport(withTables, store, loop, std::move(ev), why);
                              wipeSecret(withTables.password);
                              return transport;
                          });
    std::vector<std::string> progress;
    // Progress lines, converted from GBK, are appended to the login failure messages.
    groupLogin.onProgress = [&progress](std::string_view line) { progress.push_back(gbkToUtf8(line)); };
    // Shadows the file's saveSequence, which needs a Target.
    const auto saveSequence = [&home] {
        Profile ini(home / "LqTrade.ini");
        ini.setInt("System", "TaIndex", RequestSequence::current() & 0xFFFF);
    };
    // Every exit once the group login has begun goes through here: order entry lets go of each
    // transport, the group logs out, the sequence is saved, and result comes back unchanged.
    const auto finish = [&](int result) {
        for (const auto& m : groupLogin.members())
            if (m->transport && m->transport->accountIndex() >= 0) entry.attach(m->transport->accountIndex(), nullptr);
        groupLogin.logout();
        saveSequence();
        return result;
    };
    const auto progressText = [&progress] {
        std::string all;
        for (const auto& p : progress) all += (all.empty() ? "" : "; ") + p;
        return all;
    };
    // A nonempty return means the login was refused at once; the group's reason and any progress
    // are appended.
    if (std::string refused = groupLogin.start(std::move(login)); !refused.empty())
        return finish(fail(kName, gbkToUtf8(refused) + " " + gbkToUtf8(groupLogin.reason()) +
                                      (progress.empty() ? "" : " (" + progressText() + ")")));
    // One timer ticks every member's transport.
    const auto ticker = loop.startTimer(1000, true, [&groupLogin] {
        for (const auto& m : groupLogin.members())
            if (m->transport) m->transport->tick();
    });
    const auto stopTicker = [&] { loop.stopTimer(ticker); };
    // Waits until no member is Pending; complete() then decides, since a member can stop pending
    // without succeeding.
    const bool answered = loop.runUntil(
        [&] {
            for (const auto& m : groupLogin.members())
                if (m->state == GroupLogin::Member::State::Pending) return false;
            return true;
        },
        *timeout * 1000);
    if (!groupLogin.complete()) {
        stopTicker();
        // A group order goes to the whole group or to nobody.
        return finish(fail(kName, std::string(answered ? "group login failed" : "timed out logging the group in") +
                                      (progress.empty() ? "" : ": " + progressText())));
    }
    // Only now is order entry given the transports, and each account asks for fresh funds.
    for (const auto& m : groupLogin.members()) {
        entry.attach(m->transport->accountIndex(), m->transport.get());
        m->transport->query(QueryKind::Funds);
    }
    // Any link down ends the wait; otherwise every link must have listed orders, trades, positions
    // and funds.
    const bool listed = loop.runUntil(
        [&] {
            for (const auto& [id, link] : links) {
                if (link.down) return true;
                for (QueryKind k : {QueryKind::Orders, QueryKind::Trades, QueryKind::Positions, QueryKind::Funds})
                    if (!link.listed.count(k)) return false;
            }
            return true;
        },
        *timeout * 1000);
    // A lost link is reported ahead of a timeout.
    for (const auto& link : links)
        if (link.second.down) {
            stopTicker();
            return finish(fail(kName, "the link of " + link.first + " went down"));
        }
    if (!listed) {
        stopTicker();
        return finish(fail(kName, "timed out waiting for the accounts' lists"));
    }

    // Each account's share, by the rule, from its funds and its position in the contract.
    const bool sell = (request.flags & kFlagSell) != 0;
    // Offset code: 2 close today, 1 close, 0 open.
    const int offset = (request.flags & kFlagCloseToday) ? 2 : (request.flags & kFlagClose) ? 1 : 0;
    const GroupTicket ticket{sell, offset, request.market};
    std::vector<GroupMember> members;
    std::map<std::int32_t, std::string> idOf;  // store index -> account ID
    // One snapshot of all positions; each member sums the long and short totals and today parts
    // for this instrument, matched by account number rather than store index. A member with no
    // account in the store is left out.
    const auto positions = store.positions();
    for (const auto& m : groupLogin.members()) {
        GroupMember g;
        g.storeIndex = m->transport->accountIndex();
        g.weight = m->weight;
        const auto account = store.account(g.storeIndex);
        if (!account) continue;
        g.available = account->funds.available;
        const std::int16_t number = account->identity.accountNumber;
        for (const PositionRecord& p : positions) {
            const std::int16_t owner = p.id.accountNumber;
            if (owner != number || p.id.idText() != request.instrumentId) continue;
            g.closable.longTotal += p.longVolume;
            g.closable.longToday += p.longTodayVolume;
            g.closable.shortTotal += p.shortVolume;
            g.closable.shortToday += p.shortTodayVolume;
        }
        // idOf names each store index for the rows and refusal messages.
        idOf[g.storeIndex] = m->accountId;
        members.push_back(g);
    }
    // Rules 1 and 2 fill in each member's openable lots before sizing; the figures go to standard
    // error.
    if (byOpenable) {
        if (std::string e = openableAtPrice(groupLogin, store, loop, request, contract, *timeout * 1000, members);
            !e.empty()) {
            stopTicker();
            return finish(fail(kName, e));
        }
        for (const GroupMember& g : members)
            std::cerr << idOf[g.storeIndex] << ": " << g.openable << " lots openable at " << num(request.price) << "\n";
    }
    // The rule turns --lots into each member's volume; fanOutGroupOrder then lists the orders to
    // send, including close-today parts.
    sizeGroupOrder(static_cast<GroupSizing>(*rule), request.volume, ticket, members);
    const auto placements = fanOutGroupOrder(ticket, members);
    if (placements.empty()) {
        stopTicker();
        return finish(fail(kName, "rule " + std::to_string(*rule) + " gives no account of the group a lot"));
    }

    OrderTicket order;
    order.market = request.market;
    order.instrumentId = request.instrumentId;
    order.price = request.price;
    order.sell = sell;
    order.offset = static_cast<TicketOffset>(offset);
    order.orderType = static_cast<TicketOrderType>(request.orderType);
    order.decimals = request.decimals;
    order.batch = true;
    // One batch number for the group order; the close-today parts of a split close take the one before.
    bool splits = false;
    // With any close-today part among the placements the batch number is 2, else 1.
    for (const auto& p : placements) splits = splits || (p.extraFlags & kCloseTodayPart);
    entry.setBatchNumber(splits ? 2 : 1);
    struct Sent {
        std::string account;
        std::int16_t number = 0;
        std::int32_t requestRef = 0;
    };
    std::vector<Sent> sent;
    for (const GroupPlacement& p : placements) {
        // A refused placement is noted and the loop goes on, so the other accounts' orders still
        // go out.
        const PlaceResult r = entry.place(order, p.storeIndex, p.volume, static_cast<int>(p.extraFlags));
        if (!r.ok()) refusals.push_back(idOf[p.storeIndex] + ": " + gbkToUtf8(r.error));
        // Each sent order is remembered by account number and request reference.
        for (const std::int32_t index : r.orders)
            if (const auto o = store.order(index)) sent.push_back({idOf[p.storeIndex], o->id.accountNumber, o->requestRef});
    }
    // Orders are found by account and request reference: a refused one leaves the list.
    const auto find = [&store](const Sent& s) -> std::optional<OrderRecord> {
        for (const OrderRecord& o : store.orders()) {
            const std::int16_t number = o.id.accountNumber;
            const std::int32_t ref = o.requestRef;
            if (number == s.number && ref == s.requestRef) return o;
        }
        return std::nullopt;
    };
    // Waits up to --wait seconds until every order still found is settled; an order no longer
    // found counts as settled.
    const bool done = loop.runUntil(
        [&] {
            for (const Sent& s : sent)
                if (const auto o = find(s); o && !orderSettled(*o)) return false;
            return true;
        },
        *wait * 1000);
    stopTicker();
    std::cout << "account,order,code,side,offset,price,lots,traded,state\n";
    int result = 0;
    std::string problem;
    for (const Sent& s : sent) {
        const auto o = find(s);
        if (!o) continue;
        std::cout << orderRow(s.account, *o) << "\n";
        // An order in the error state adds its account's last level-128 message to the refusals.
        if (o->state == OrderState::kError) refusals.push_back(s.account + ": " + links[s.account].lastError);
    }
    // Refusals outrank a timeout; with neither the result stays 0.
    if (!refusals.empty()) {
        for (const auto& r : refusals) problem += (problem.empty() ? "" : "; ") + r;
        result = fail(kName, "order refused: " + problem);
    } else if (!done) {
        result = fail(kName, "timed out waiting for the orders' states");
    }
    return finish(result);
}

int runTrade(const std::vector<std::string>& argv) {
    std::string error;
    // The first list takes values, the second flags.
    const auto args = Args::parse(argv,
                                  {{"home", "broker", "account", "gateway", "ctp", "broker-id", "link-id", "code", "side",
                                    "offset", "price", "lots", "wait", "order", "timeout", "group", "type", "rule"},
                                   {"csv", "remember", "all"}},
                                  &error);
    if (!args) return usageError(kName, error);
    const auto& words = args->positional();
    // Exactly one word, except for group, whose further words are its accounts.
    if (words.empty() || (words.size() != 1 && words[0] != "group"))
        return usageError(kName, "one action: setup, login, positions, orders, trades, funds, order, cancel, group or log");
    const std::string action = words[0];
    static const std::set<std::string> kActions = {"setup", "login", "positions", "orders", "trades", "funds", "order", "cancel", "group", "log"};
    if (!kActions.count(action)) return usageError(kName, "unknown action '" + action + "'");
    if (!args->get("home")) return usageError(kName, "--home DIR is required");
    if (action == "group") {
        // group takes --home and --group only.
        for (const char* o : {"broker", "account", "gateway", "ctp", "broker-id", "link-id", "code", "side", "offset", "price",
                              "lots", "wait", "order", "timeout", "csv", "remember", "type", "all", "rule"})
            if (args->has(o)) return usageError(kName, std::string("--") + o + " does not go with group");
        return writeGroup(*args);
    }
    if (action == "order" && args->has("group")) {
        // The group file names the accounts and their brokers.
        for (const char* o : {"broker", "account", "gateway", "ctp", "broker-id", "link-id", "order", "csv", "remember", "all"})
            if (args->has(o)) return usageError(kName, std::string("--") + o + " does not go with order --group");
        return groupOrder(*args);
    }
    if (args->has("group")) return usageError(kName, "--group goes with group and order only");
    if (args->has("rule")) return usageError(kName, "--rule goes with order --group only");
    if (action == "log") {
        // The trade window's message log (TradeMsg.Log), oldest first; no login needed.
        for (const char* o : {"broker", "account", "type", "order", "all", "csv"})
            if (args->has(o)) return usageError(kName, std::string("--") + o + " does not go with log");
        TradeMessageLog log;
        log.load(std::filesystem::path(*args->get("home")) / "TradeMsg.Log");
        for (const auto& m : log.entries()) std::cout << m.level << "," << gbkToUtf8(m.text) << "\n";
        return 0;
    }
    if (!args->get("broker")) return usageError(kName, "--broker NAME is required");
    // Each action takes its own options only.
    std::set<std::string> allowed = {"home", "broker"};
    if (action == "setup") allowed.insert({"gateway", "ctp", "broker-id", "link-id"});
    else allowed.insert({"account", "timeout"});
    if (action == "login") allowed.insert("remember");
    if (action == "positions" || action == "orders" || action == "trades" || action == "funds") allowed.insert("csv");
    if (action == "order") allowed.insert({"code", "side", "offset", "price", "lots", "wait", "type"});
    if (action == "cancel") allowed.insert({"order", "wait", "all"});
    for (const char* o : {"account", "gateway", "ctp", "broker-id", "link-id", "code", "side", "offset", "price", "lots",
                          "wait", "order", "timeout", "csv", "remember", "type", "all"})
        if (args->has(o) && !allowed.count(o)) return usageError(kName, std::string("--") + o + " does not go with " + action);
    if (action == "setup") return setup(*args);
    if (!args->get("account")) return usageError(kName, "--account ID is required");
    // The login bound is 1-3600 s, default 20; order and cancel wait 1-3600 s, default 10.
    const auto timeout = args->integer("timeout", 1, 3600, 20, &error);
    if (!timeout) return usageError(kName, error);
    const auto wait = args->integer("wait", 1, 3600, 10, &error);
    if (!wait) return usageError(kName, error);

    // The order's fields are checked before anything goes out.
    OrderRequest request;
    if (action == "order") {
        int code = 0;
        if (!orderFields(*args, request, &code)) return code;
    }
    // Set only for a single cancel.
    std::optional<long long> orderNumber;
    const bool cancelAll = action == "cancel" && args->has("all");
    if (action == "cancel" && cancelAll && args->get("order")) return usageError(kName, "--order and --all do not go together");
    if (action == "cancel" && !cancelAll) {
        if (!args->get("order")) return usageError(kName, "--order N or --all is required");
        // Order numbers run from 1 to 2147483647.
        orderNumber = args->integer("order", 1, 2147483647, 0, &error);
        if (!orderNumber) return usageError(kName, error);
    }

    int code = 0;
    auto t = target(*args, &code);
    if (!t) return code;
    if (t->login.password.empty()) return fail(kName, "no password: set $LUQIAO_TRADE_PASSWORD");
    std::string rememberBlob;
    // Protected here, before open zeroes the password; the blob is stored only after a successful
    // login.
    if (action == "login" && args->has("remember")) {
        auto store = CredentialStore::open(CredentialStore::defaultKeyFile(), &error);
        if (!store) return fail(kName, "credential store: " + error);
        rememberBlob = hexOf(store->protect(t->login.password));
    }

    Session s;
    // On failure the sequence is still saved, and the Session's destructor stops the timer and the
    // transport.
    const std::string why = open(s, *t, *timeout * 1000);
    if (!why.empty()) {
        saveSequence(*t);
        return fail(kName, why);
    }
    const std::int32_t accountIndex = s.transport->accountIndex();
    const auto account = s.store.account(accountIndex);
    if (!account) return fail(kName, "the account is not in the trade store after the login");
    const std::string id = std::string(account->identity.idText());
    const bool csv = args->has("csv");
    int result = 0;

    // The remembered blob is keyed by the account ID as the store reports it; TradePass.ini is
    // then limited to owner read and write.
    if (action == "login" || action == "funds") {
        printFunds(id, account->funds, csv);
        if (!rememberBlob.empty()) {
            Profile secrets(t->home / kSecretsFile);
            if (auto e = secrets.setString("Accounts", secretKey(t->login.brokerKey, id), rememberBlob); !e.empty())
                result = fail(kName, e);
            else
                fs::permissions(t->home / kSecretsFile, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
        }
    } else if (action == "positions") {
        if (csv) std::cout << "account,code,side,lots,today_lots,avg_price,profit\n";
        else std::printf("%-12s %-10s %-5s %6s %6s %12s %12s\n", "account", "code", "side", "lots", "today", "avg_price", "profit");
        // One row per side with lots; a side with 0 lots is skipped.
        for (const auto& p : s.store.positions()) {
            struct SideRow {
                const char* name;
                std::int32_t lots, today;
                double avg, profit;
            } rows[] = {{"long", p.longVolume, p.longTodayVolume, p.longPositionAverage, p.longMarkToMarket},
                        {"short", p.shortVolume, p.shortTodayVolume, p.shortPositionAverage, p.shortMarkToMarket}};
            for (const auto& r : rows) {
                if (r.lots == 0) continue;
                if (csv)
                    std::cout << id << "," << p.id.idText() << "," << r.name << "," << r.lots << "," << r.today << ","
                              << num(r.avg) << "," << num(r.profit) << "\n";
                else
                    std::printf("%-12s %-10s %-5s %6d %6d %12s %12s\n", id.c_str(), std::string(p.id.idText()).c_str(), r.name,
                                r.lots, r.today, num(r.avg).c_str(), num(r.profit).c_str());
            }
        }
    } else if (action == "orders") {
        if (csv) std::cout << "account,order,code,side,offset,price,lots,traded,state\n";
        for (const auto& o : s.store.orders()) {
            if (csv) std::cout << orderRow(id, o) << "\n";
            else
                std::printf("%-12s %8d %-10s %-4s %-10s %10s %5d %5d  %s\n", id.c_str(), o.orderNumber,
                            std::string(o.id.idText()).c_str(), sideText(o.flags).c_str(), offsetText(o.flags).c_str(),
                            o.price == 0 ? "market" : num(o.price).c_str(), o.volume, o.tradedVolume,
                            gbkToUtf8(orderStateText(o.state, o.openWaitMarker)).c_str());
        }
    } else if (action == "trades") {
        if (csv) std::cout << "account,trade,order,code,side,offset,price,lots,time\n";
        for (const auto& tr : s.store.trades()) {
            if (csv)
                std::cout << id << "," << tr.tradeNumber << "," << tr.orderNumber << "," << tr.id.idText() << ","
                          << sideText(tr.flags) << "," << offsetText(tr.flags) << "," << num(tr.price) << "," << tr.volume
                          << "," << tr.tradeTime << "\n";
            else
                std::printf("%-12s %8d %8d %-10s %-4s %-10s %10s %5d\n", id.c_str(), tr.tradeNumber, tr.orderNumber,
                            std::string(tr.id.idText()).c_str(), sideText(tr.flags).c_str(), offsetText(tr.flags).c_str(),
                            num(tr.price).c_str(), tr.volume);
        }
    } else if (action == "order") {
        // The request reference is the next in RequestSequence and the order time the loop's wall
        // clock in seconds; the order is stored first and then sent by its store index.
        request.accountHint = static_cast<std::uint16_t>(accountIndex);
        request.accountNumber = account->identity.accountNumber;
        const OrderRecord order = makeOrderFromRequest(request, RequestSequence::next(), static_cast<std::int32_t>(s.loop.wallSeconds()));
        const std::int32_t index = s.store.addOrder(order, s.transport->transport());
        if (!s.transport->sendOrder(index)) {
            result = fail(kName, "the order could not go out (link down or send queue full)");
        } else {
            // orderSettled's rule plus two early ends: the order gone from the store, or any
            // insert failure.
            auto settled = [&] {
                const auto o = s.store.order(index);
                if (!o) return true;
                if (!s.insertFailures.empty()) return true;
                if (o->state == OrderState::kAllTraded) return o->tradedVolume == o->volume;
                return isFinalOrderState(o->state) || o->state == OrderState::kQueued ||
                       o->state == OrderState::kWaitOpen || o->state == OrderState::kPartTraded;
            };
            const bool done = s.loop.runUntil(settled, *wait * 1000);
            const auto o = s.store.order(index);
            // An insert failure outranks a timeout; an error state reports the last level-128
            // message.
            if (!s.insertFailures.empty()) result = fail(kName, "order refused: " + gbkToUtf8(s.insertFailures.front().second));
            else if (!done || !o) result = fail(kName, "timed out waiting for the order's state");
            else {
                std::cout << "account,order,code,side,offset,price,lots,traded,state\n" << orderRow(id, *o) << "\n";
                if (o->state == OrderState::kError) result = fail(kName, "order refused: " + gbkToUtf8(s.lastError));
            }
        }
    } else if (cancelAll) {
        // Every order of the account still working: one cancel each, then wait until all are done.
        std::vector<std::int32_t> live;
        // Live orders: numbered (orderNumber != 0), not in a final state and carrying this
        // account's number.
        const auto orders = s.store.orders();
        for (std::size_t i = 0; i < orders.size(); ++i)
            if (orders[i].orderNumber != 0 && !isFinalOrderState(orders[i].state) &&
                orders[i].id.accountNumber == account->identity.accountNumber)
                live.push_back(static_cast<std::int32_t>(i));
        int sent = 0;
        // Every cancel is attempted; one that cannot go out fails the call, but the wait and the
        // rows still follow.
        for (const auto index : live) sent += s.transport->cancelOrder(index) ? 1 : 0;
        if (sent < static_cast<int>(live.size())) result = fail(kName, "a cancel could not go out (link down)");
        const bool done = s.loop.runUntil(
            [&] {
                for (const auto index : live)
                    if (const auto o = s.store.order(index); o && !isFinalOrderState(o->state)) return false;
                return true;
            },
            *wait * 1000);
        // A timeout is reported only when every cancel went out.
        if (result == 0 && !done) result = fail(kName, "timed out waiting for the cancels");
        std::cout << "account,order,code,side,offset,price,lots,traded,state\n";
        // A row is printed for each live order, whether it ended or not.
        for (const auto index : live)
            if (const auto o = s.store.order(index)) std::cout << orderRow(id, *o) << "\n";
    } else if (action == "cancel") {
        // The last order with that number wins.
        std::int32_t index = -1;
        const auto orders = s.store.orders();
        for (std::size_t i = 0; i < orders.size(); ++i)
            if (orders[i].orderNumber == *orderNumber) index = static_cast<std::int32_t>(i);
        if (index < 0) {
            result = fail(kName, "no order " + std::to_string(*orderNumber) + " on this account today");
        } else if (isFinalOrderState(orders[static_cast<std::size_t>(index)].state)) {
            result = fail(kName, "order " + std::to_string(*orderNumber) + " is already " +
                                     gbkToUtf8(orderStateText(orders[static_cast<std::size_t>(index)].state)));
        } else {
            // Cleared so that any level-128 message during the wait counts as the cancel's
            // refusal.
            s.lastError.clear();
            if (!s.transport->cancelOrder(index)) {
                result = fail(kName, "the cancel could not go out (link down)");
            } else {
                const bool done = s.loop.runUntil(
                    [&] {
                        const auto o = s.store.order(index);
                        // Ends on a final state, the order leaving the store, or an error message.
                        return !o || isFinalOrderState(o->state) || !s.lastError.empty();
                    },
                    *wait * 1000);
                const auto o = s.store.order(index);
                // A message counts as a refusal only when the order has not reached a final state
                // anyway.
                if (!s.lastError.empty() && (!o || !isFinalOrderState(o->state)))
                    result = fail(kName, "cancel refused: " + gbkToUtf8(s.lastError));
                else if (!done || !o) result = fail(kName, "timed out waiting for the cancel");
                else std::cout << "account,order,code,side,offset,price,lots,traded,state\n" << orderRow(id, *o) << "\n";
            }
        }
    }
    // Normal end: the timer stops and ticker goes to 0 so the destructor does not stop it again;
    // then the transport stops and the sequence is saved.
    s.loop.stopTimer(s.ticker);
    s.ticker = 0;
    s.transport->stop();
    saveSequence(*t);
    return result;
}

// Registers the command with its one-line summary, the usage text and runTrade.
LUQIAO_CLI_COMMAND(kName, "trading accounts: set up, log in, list, place and cancel orders", kUsage, runTrade);

}  // namespace
}  // namespace lq::cli
