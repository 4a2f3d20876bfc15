/*
 * Loads and saves the trade configuration: the broker, server and account sections of the ini
 * profile, the single-byte switch file, and the numeric System settings. Every value passes
 * through range checks and falls back to a default, so a malformed entry never reaches the caller.
 * TradeConfig::load reads the brokers before the System section because the broker count bounds
 * "CurBroker". The save paths write only keys whose values changed, and the account helpers
 * re-read "TradeAccount" after each write so that m_accounts and m_nextAccountNumber keep tracking
 * the file.
 */
#include "trading/trade_config.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "platform/paths.h"
#include "trading/auth_code.h"
#include "trading/group_file.h"

namespace lq {
namespace {

constexpr std::string_view kBlanks = " \t";

// Strips only spaces and tabs. A string made only of blanks gives an empty view rather than a
// one-character remainder.
std::string_view trim(std::string_view s) {
    const auto b = s.find_first_not_of(kBlanks);
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(kBlanks);
    return s.substr(b, e - b + 1);
}

// Whitespace-separated fields, as the "%x%s%s%x"-style formats of the file read them.
std::vector<std::string_view> fields(std::string_view v) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < v.size()) {
        while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
        const std::size_t b = i;
        while (i < v.size() && v[i] != ' ' && v[i] != '\t') ++i;
        if (i > b) out.push_back(v.substr(b, i - b));
    }
    return out;
}

// The view is copied into a std::string because strtoll needs a terminated buffer. The whole text
// must be consumed and overflow sets errno, so "12x" or a value beyond long long gives nullopt. A
// sign is accepted, so callers check the range themselves.
std::optional<long long> parseInteger(std::string_view s, int base) {
    if (s.empty()) return std::nullopt;
    const std::string text(s);
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, base);
    if (errno != 0 || end != text.c_str() + text.size()) return std::nullopt;
    return v;
}

// Unlike parseInteger, this trims its input first. It also rejects infinities and NaN, so the
// callers' range tests always compare finite numbers.
std::optional<double> parseDecimal(std::string_view s) {
    const std::string text(trim(s));
    if (text.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Both bounds are inclusive. For example, a "WtFocus" of 9 with range 0-7 gives the fallback 0,
// not the clamped 7.
long long inRange(long long v, long long lo, long long hi, long long fallback) {
    return v >= lo && v <= hi ? v : fallback;
}

const std::string kSystem = "System";

}  // namespace

// --- TaBaseCfg.dat

TradeSwitches TradeSwitches::load(const std::filesystem::path& file) {
    // A missing file returns all zeros. A longer file has its extra bytes ignored.
    TradeSwitches s;
    const auto content = readFile(file);
    if (!content) return s;
    const std::size_t n = std::min(content->size(), kSize);
    for (std::size_t i = 0; i < n; ++i) {
        const auto b = static_cast<std::uint8_t>((*content)[i]);
        // Maps raw bytes to values. For example, 5 at the risk byte reads as 1, 3 at the font byte
        // reads as 0, and 7 anywhere else reads as 1.
        if (i == RiskAlgorithm) s.bytes[i] = b > 1 ? 1 : b;
        else if (i == ListFontSize) s.bytes[i] = b <= 2 ? b : 0;
        else s.bytes[i] = b != 0 ? 1 : 0;
    }
    return s;
}

std::string TradeSwitches::save(const std::filesystem::path& file) const {
    // Writes all kSize bytes, so a short file on disk comes back full length. The returned string
    // is empty on success, which is how saveSettings detects failure.
    return writeFileAtomic(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

TradeSwitches TradeSwitches::applySheet(const TradeSwitches& before, TradeSwitches after) {
    constexpr Byte hidden[] = {HideLotButtons, HideFakFok, HidePriceLink, HideTicketQuotes};
    // The first branch wins. If Minimal is switched on in the same edit that turns a hidden byte
    // off, that byte is forced back on.
    if (after.on(Minimal) && !before.on(Minimal)) {
        for (Byte b : hidden) after.bytes[b] = 1;
    } else {
        for (Byte b : hidden)
            if (!after.on(b) && before.on(b)) after.bytes[Minimal] = 0;
    }
    return after;
}

// --- System section

TradeSystemSettings TradeSystemSettings::load(const Profile& ini, std::size_t brokerCount) {
    TradeSystemSettings s;
    s.curBroker = static_cast<int>(ini.getInt(kSystem, "CurBroker", 0));
    // With no brokers every value falls back to 0, so curBroker stays usable as an index only when
    // at least one broker exists.
    if (s.curBroker < 0 || static_cast<std::size_t>(s.curBroker) >= brokerCount) s.curBroker = 0;
    // Keeps the low 16 bits. For example, 70000 becomes 4464.
    s.taIndex = static_cast<int>(ini.getInt(kSystem, "TaIndex", 0) & 0xFFFF);
    // The clamp keeps the int cast in range. A height below 130 then becomes 150 rather than 130,
    // so 120 reads as 150 while 130 stays 130.
    s.taHeight = static_cast<int>(std::clamp<long long>(ini.getInt(kSystem, "TaHeigt", 250), -100000, 100000));
    if (s.taHeight < 130) s.taHeight = 150;
    // An absent key keeps the default 0.5. A present but unparsable value, or one outside (0.1,
    // 0.9), also gives 0.5.
    if (auto v = ini.find(kSystem, "Cof2ListsTrade")) {
        const auto d = parseDecimal(*v);
        s.cof2Lists = d && *d > 0.1 && *d < 0.9 ? *d : 0.5;
    }
    s.priceMaskDigits = static_cast<int>(inRange(ini.getInt(kSystem, "PriceMaskDigtals", 2), 0, 9, 2));
    s.oneKeyAutoDelSecs = static_cast<int>(inRange(ini.getInt(kSystem, "OnekeyWtAutoDelSecs", 9), 0, 100, 9));
    s.priceMoreDots = static_cast<int>(inRange(ini.getInt(kSystem, "PriceMoreDots", 0), 0, 100, 0));
    s.guajiaMoreDots = static_cast<int>(inRange(ini.getInt(kSystem, "GuajiaMoreDots", 0), 0, 100, 0));
    s.wtFocus = static_cast<int>(inRange(ini.getInt(kSystem, "WtFocus", 0), 0, 7, 0));
    const auto kbd = fields(ini.getString(kSystem, "VaritySmlKbdDefault"));
    // The market code is hex and must be 1-255. Otherwise all three small-keyboard values keep
    // their defaults. For example, "1a X Y" gives market 26 with codes "X" and "Y".
    if (kbd.size() >= 2) {
        const auto market = parseInteger(kbd[0], 16);
        if (market && *market > 0 && *market < 256) {
            s.smallKbdMarket = static_cast<std::uint8_t>(*market);
            s.smallKbdCode1 = std::string(kbd[1]);
            if (kbd.size() >= 3) s.smallKbdCode2 = std::string(kbd[2]);
        }
    }
    return s;
}

std::string TradeSystemSettings::saveChanged(Profile& ini, const TradeSystemSettings& b) const {
    std::string err;
    // After the first failed write, err is non-empty and every later key is skipped. The first
    // error is the one returned.
    auto setInt = [&](std::string_view key, int now, int before) {
        if (now != before && err.empty()) err = ini.setInt(kSystem, key, now);
    };
    setInt("CurBroker", curBroker, b.curBroker);
    setInt("TaIndex", taIndex, b.taIndex);
    setInt("TaHeigt", taHeight, b.taHeight);
    setInt("PriceMaskDigtals", priceMaskDigits, b.priceMaskDigits);
    setInt("OnekeyWtAutoDelSecs", oneKeyAutoDelSecs, b.oneKeyAutoDelSecs);
    setInt("PriceMoreDots", priceMoreDots, b.priceMoreDots);
    setInt("GuajiaMoreDots", guajiaMoreDots, b.guajiaMoreDots);
    setInt("WtFocus", wtFocus, b.wtFocus);
    // Written with two decimals, so 0.333 is stored as "0.33" and reads back as 0.33.
    if (cof2Lists != b.cof2Lists && err.empty()) err = ini.setString(kSystem, "Cof2ListsTrade", fmt::format("{:.2f}", cof2Lists));
    // An empty second code leaves a trailing blank in the written value. fields() drops that blank
    // on reload.
    if ((smallKbdMarket != b.smallKbdMarket || smallKbdCode1 != b.smallKbdCode1 || smallKbdCode2 != b.smallKbdCode2) &&
        err.empty())
        err = ini.setString(kSystem, "VaritySmlKbdDefault",
                            fmt::format("{:x} {} {}", smallKbdMarket, smallKbdCode1, smallKbdCode2));
    return err;
}

TradeBuiltIns TradeBuiltIns::load(const Profile& ini) {
    TradeBuiltIns b;
    b.userProductInfo = ini.getString("TradeBuiltIn", "UserProductInfo");
    b.appId = ini.getString("TradeBuiltIn", "AppID");
    b.gatewayKey = ini.getString("TradeBuiltIn", "GatewayKey");
    b.marginCentreUrl = ini.getString("TradeBuiltIn", "MarginCentreUrl");
    return b;
}

// --- single values

std::optional<BrokerEntry> parseBrokerValue(std::string_view value, bool* authRejected) {
    // Cleared first, so the flag reports only this call.
    if (authRejected) *authRejected = false;
    const auto f = fields(value);
    if (f.size() < 2) return std::nullopt;
    const auto flags = parseInteger(f[0], 16);
    if (!flags || *flags < 0 || *flags > 0xFF) return std::nullopt;
    BrokerEntry e;
    e.flags = static_cast<std::uint8_t>(*flags);
    // An ID as long as the array, or longer, rejects the whole value instead of being cut short.
    if (f[1].size() >= e.brokerId.size()) return std::nullopt;
    setField(e.brokerId, f[1]);
    if (f.size() >= 3) {
        const auto type = f.size() >= 4 ? parseInteger(f[3], 16) : std::nullopt;
        std::optional<std::string> code;
        // Only type 8 with a code longer than 16 characters is unscrambled. If that fails, the
        // entry is still returned with an empty code and the flag set.
        if (type && *type == 8 && f[2].size() > 16) {
            code = unscrambleAuthCode(f[2]);
            if (!code && authRejected) *authRejected = true;
        } else {
            code = std::string(f[2]);
        }
        // A code too long for the array is dropped in the same way, with the flag set.
        if (code && code->size() < e.authCode.size()) setField(e.authCode, *code);
        else if (code && authRejected) *authRejected = true;
    }
    return e;
}

std::optional<TradeServerEntry> parseServerValue(std::string_view name, std::string_view value) {
    const auto f = fields(value);
    if (f.size() < 2) return std::nullopt;
    TradeServerEntry s;
    // Here the name and address may fill their arrays exactly, while a broker ID must be strictly
    // shorter than its array. Any optional field that is present but bad rejects the whole server.
    if (name.empty() || name.size() > s.name.size() || f[1].size() > s.address.size()) return std::nullopt;
    const auto type = parseInteger(f[0], 10);
    if (!type || *type < 0 || *type > 255) return std::nullopt;
    setField(s.name, name);
    s.type = static_cast<std::uint8_t>(*type);
    setField(s.address, f[1]);
    if (f.size() >= 3) {
        const auto port = parseInteger(f[2], 10);
        if (!port || *port < 0 || *port > 65535) return std::nullopt;
        s.port = static_cast<std::int32_t>(*port);
    }
    if (f.size() >= 4) {
        if (f[3].size() > s.linkId.size()) return std::nullopt;
        setField(s.linkId, f[3]);
    }
    if (f.size() >= 5) {
        if (f[4].size() > s.linkPassword.size()) return std::nullopt;
        setField(s.linkPassword, f[4]);
    }
    return s;
}

// --- TradeConfig

TradeConfig::TradeConfig(std::filesystem::path installRoot)
    : m_root(std::move(installRoot)), m_ini(m_root / "LqTrade.ini") {}

// Problems come back as text and nothing throws, so the caller can show them and go on with
// whatever did parse.
std::vector<std::string> TradeConfig::load() {
    std::vector<std::string> problems;
    m_brokers.clear();
    m_servers.clear();
    for (const auto& [name, value] : m_ini.entries("TradeBroke")) {
        bool rejected = false;
        auto entry = parseBrokerValue(value, &rejected);
        if (!entry) {
            problems.push_back(fmt::format("LqTrade.ini [TradeBroke] {}: unreadable value \"{}\"", name, value));
            // The key still takes its place: broker keys are positions in the section.
            entry = BrokerEntry{};
        }
        if (rejected)
            problems.push_back(fmt::format("LqTrade.ini [TradeBroke] {}: authentication code checksum does not match; "
                                           "the broker logs in without authentication",
                                           name));
        m_brokers.push_back(BrokerConfig{name, *entry, rejected});
    }
    if (m_brokers.empty()) problems.emplace_back("Error in LqTrade.ini");
    for (const auto& [name, value] : m_ini.entries("TradeServers")) {
        if (auto s = parseServerValue(name, value)) m_servers.push_back(*s);
        else problems.push_back(fmt::format("LqTrade.ini [TradeServers] {}: unreadable value \"{}\"", name, value));
    }
    loadAccounts();
    // Must follow the broker loop, since the broker count bounds "CurBroker".
    m_system = TradeSystemSettings::load(m_ini, m_brokers.size());
    m_switches = TradeSwitches::load(switchesPath());
    m_builtIns = TradeBuiltIns::load(m_ini);
    return problems;
}

// The key is ignored; each value is read as "id broker number". Entries with fewer fields, or a
// broker outside 0-255 or a number outside 0-32767, are skipped.
void TradeConfig::loadAccounts() {
    m_accounts.clear();
    int highest = 0;
    for (const auto& [key, value] : m_ini.entries("TradeAccount")) {
        const auto f = fields(value);
        if (f.size() < 3) continue;
        const auto broker = parseInteger(f[1], 10);
        const auto number = parseInteger(f[2], 10);
        if (!broker || !number || *broker < 0 || *broker > 255 || *number < 0 || *number > 32767) continue;
        m_accounts.push_back(RememberedAccount{std::string(f[0]), static_cast<int>(*broker), static_cast<int>(*number)});
        highest = std::max(highest, static_cast<int>(*number));
    }
    // The counter only ever grows. For example, numbers 3 and 7 with the counter at 1 make it 8,
    // and an empty section leaves it unchanged.
    m_nextAccountNumber = std::max(m_nextAccountNumber, highest + 1);
}

// Scans the file text itself so that bare lines without '=' count as addresses too. Every section
// whose name matches contributes, in file order. A '[' without ']' ends the current section, and a
// missing file gives no addresses.
std::vector<std::string> TradeConfig::frontAddresses(std::string_view serverName) const {
    std::vector<std::string> out;
    const auto content = readFile(iniPath());
    if (!content) return out;
    bool inSection = false;
    std::string_view rest = *content;
    while (!rest.empty()) {
        const auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim(line);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            const auto close = line.find(']');
            inSection = close != std::string_view::npos && Profile::sameName(trim(line.substr(1, close - 1)), serverName);
            continue;
        }
        if (!inSection) continue;
        // "key=tcp://host:port" or the bare address; an address itself never holds '='.
        const auto eq = line.find('=');
        const std::string_view address = trim(eq == std::string_view::npos ? line : line.substr(eq + 1));
        if (!address.empty()) out.emplace_back(address);
    }
    return out;
}

std::string TradeConfig::selectedServer(int brokerKey) const {
    return m_ini.getString("TaSvrSel", std::to_string(brokerKey));
}

std::string TradeConfig::selectedAccount(int brokerKey) const {
    return m_ini.getString("TaAccountSel", std::to_string(brokerKey));
}

std::string TradeConfig::saveSettings(const TradeSwitches& switches, const TradeSystemSettings& system) {
    if (switches.bytes != m_switches.bytes) {
        if (auto err = switches.save(switchesPath()); !err.empty()) return err;
        m_switches = switches;
    }
    if (auto err = system.saveChanged(m_ini, m_system); !err.empty()) return err;
    m_system = system;
    return {};
}

int TradeConfig::rememberLogin(int brokerKey, std::string_view serverName, std::string_view accountId,
                               RememberMode mode) {
    const std::string brokerText = std::to_string(brokerKey);
    // Each write is made only when the value differs, so an unchanged login leaves the ini
    // untouched.
    if (m_system.curBroker != brokerKey) {
        m_ini.setInt(kSystem, "CurBroker", brokerKey);
        m_system.curBroker = brokerKey;
    }
    if (selectedServer(brokerKey) != serverName) m_ini.setString("TaSvrSel", brokerText, serverName);
    if (selectedAccount(brokerKey) != accountId) m_ini.setString("TaAccountSel", brokerText, accountId);

    auto keyOf = [](std::string_view id, int broker) { return fmt::format("{}_{}", id, broker); };
    auto valueOf = [](std::string_view id, int broker, int number) { return fmt::format("{} {} {}", id, broker, number); };
    const auto known = std::find_if(m_accounts.begin(), m_accounts.end(), [&](const RememberedAccount& a) {
        return a.brokerKey == brokerKey && a.accountId == accountId;
    });
    // With RememberMode::None this is the known number, or 0 for an account never seen.
    int number = known != m_accounts.end() ? known->accountNumber : 0;
    switch (mode) {
    case RememberMode::None: break;
    case RememberMode::All:
        if (known == m_accounts.end()) {
            number = m_nextAccountNumber++;
            m_ini.setString("TradeAccount", keyOf(accountId, brokerKey), valueOf(accountId, brokerKey, number));
        }
        break;
    // Every remembered account of this broker is removed, then this one is written. Its number is
    // its own if known, else the first remembered account's, else a new one. For example, if
    // broker 2 holds A as 3 and B as 5, logging in as C gives C the number 3 and drops A and B.
    case RememberMode::One: {
        const auto first = std::find_if(m_accounts.begin(), m_accounts.end(),
                                        [&](const RememberedAccount& a) { return a.brokerKey == brokerKey; });
        if (number == 0) number = first != m_accounts.end() ? first->accountNumber : m_nextAccountNumber++;
        for (const auto& a : m_accounts)
            if (a.brokerKey == brokerKey) m_ini.removeKey("TradeAccount", keyOf(a.accountId, a.brokerKey));
        m_ini.setString("TradeAccount", keyOf(accountId, brokerKey), valueOf(accountId, brokerKey, number));
        break;
    }
    }
    // Re-reads the section so that m_accounts matches what was just written and removed.
    loadAccounts();
    return number;
}

int TradeConfig::accountNumberFor(int brokerKey, std::string_view accountId) {
    // Checked before any write, because the ID becomes part of an ini key.
    if (!isValidAccountId(accountId)) return 0;
    for (const RememberedAccount& a : m_accounts)
        if (a.brokerKey == brokerKey && a.accountId == accountId) return a.accountNumber;
    const int number = m_nextAccountNumber++;
    m_ini.setString("TradeAccount", fmt::format("{}_{}", accountId, brokerKey),
                    fmt::format("{} {} {}", accountId, brokerKey, number));
    // Re-read so the new account is found by the next lookup instead of receiving another number.
    loadAccounts();
    return number;
}

}  // namespace lq
