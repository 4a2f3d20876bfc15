#pragma once
// The trade configuration: brokers, servers and remembered accounts from LqTrade.ini, the
// behaviour switches of TaBaseCfg.dat and the numbers of LqTrade.ini's "System" section, each read
// with its range and fallback so that a hand-edited file never gives an unusable value.
//
// Passwords never stand in LqTrade.ini: remembered accounts keep ID, broker and number only.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/profile.h"
#include "trading/config_records.h"
#include "trading/trade_figures.h"

namespace lq {

// TaBaseCfg.dat: 27 switches, one byte each.
struct TradeSwitches {
    static constexpr std::size_t kSize = 27;
    enum Byte : std::size_t {
        OneKeyConfirm = 0, OrderConfirm = 1, CancelConfirm = 2, PreSetConfirm = 3,
        OneKeyDefaultStop = 4, OneKeyDefaultTake = 5, ReverseTogether = 6, SimpleTicket = 7,
        SmallKeyboard = 8, MultiAccount = 9, LinkedDefaultStop = 10, KeepTicket = 11, OneKeyAutoCancel = 12,
        ClearLastLots = 13, KeyboardOneKey = 14, RiskAlgorithm = 15, HideLotButtons = 16,
        PriceAfterLots = 17, Performance = 18, OneKeyTrailing = 19, SimpleTicketOneKeyStops = 20,
        ListFontSize = 21, QuickCloseAtOpposite = 22, HideFakFok = 23, HidePriceLink = 24,
        HideTicketQuotes = 25, Minimal = 26,
    };
    std::array<std::uint8_t, kSize> bytes{};

    bool on(Byte b) const { return bytes[b] != 0; }
    RiskSetting risk() const { return bytes[RiskAlgorithm] ? RiskSetting::EquityOverMargin : RiskSetting::MarginOverEquity; }
    int listFontSize() const { return bytes[ListFontSize]; }

    // Reads the file: a short file fills its first bytes, a missing one leaves every switch off.
    // Every byte reads as 0 or 1, except the risk algorithm (above 1 reads as 1) and the list
    // font size (0-2, others read as 0).
    static TradeSwitches load(const std::filesystem::path& file);
    std::string save(const std::filesystem::path& file) const;  // 27 bytes, atomically
    // The side effects of the settings sheet: "最简洁" turned on also turns on bytes 16, 23, 24
    // and 25; turning one of those off turns "最简洁" off.
    static TradeSwitches applySheet(const TradeSwitches& before, TradeSwitches after);
};

// The numbers of LqTrade.ini's "System" section.
struct TradeSystemSettings {
    int curBroker = 0;             // "CurBroker"
    int taIndex = 0;               // "TaIndex", gateway request sequence (low 16 bits)
    int taHeight = 250;            // "TaHeigt"
    double cof2Lists = 0.5;        // "Cof2ListsTrade", strictly between 0.1 and 0.9
    int priceMaskDigits = 2;       // "PriceMaskDigtals", 0-9
    int oneKeyAutoDelSecs = 9;     // "OnekeyWtAutoDelSecs", 0-100 at load
    int priceMoreDots = 0;         // "PriceMoreDots", 0-100
    int guajiaMoreDots = 0;        // "GuajiaMoreDots", 0-100
    int wtFocus = 0;               // "WtFocus", 0-7
    // "VaritySmlKbdDefault": market code and the variety's two codes.
    std::uint8_t smallKbdMarket = 0;
    std::string smallKbdCode1, smallKbdCode2;

    // Values found out of range are replaced by their fallbacks; brokerCount bounds "CurBroker".
    static TradeSystemSettings load(const Profile& ini, std::size_t brokerCount);
    // Writes the keys whose values differ from `before`; empty on success.
    std::string saveChanged(Profile& ini, const TradeSystemSettings& before) const;
};

// What the program used to carry built in, now settings of LqTrade.ini's "TradeBuiltIn" section
// (empty when the installation does not set them).
struct TradeBuiltIns {
    std::string userProductInfo;  // "UserProductInfo" (CTP)
    std::string appId;            // "AppID" (CTP authentication)
    std::string gatewayKey;       // "GatewayKey", the gateway envelope's 8-character key
    std::string marginCentreUrl;  // "MarginCentreUrl", the margin-monitoring centre's investor page
    static TradeBuiltIns load(const Profile& ini);
};

struct BrokerConfig {
    std::string name;          // display name (the key)
    BrokerEntry entry;
    bool authRejected = false; // a scrambled code whose checksum failed (the broker has no code)
};

struct RememberedAccount {
    std::string accountId;
    int brokerKey = 0;
    int accountNumber = 0;
};

enum class RememberMode { All, One, None };  // "全记住", "记一个", "不记住"

class TradeConfig {
public:
    explicit TradeConfig(std::filesystem::path installRoot);

    // Reads LqTrade.ini, TaBaseCfg.dat. Returns the problems found (one line each); an empty
    // broker list gives "Error in LqTrade.ini".
    std::vector<std::string> load();

    const std::vector<BrokerConfig>& brokers() const { return m_brokers; }
    const std::vector<TradeServerEntry>& servers() const { return m_servers; }
    const std::vector<RememberedAccount>& accounts() const { return m_accounts; }
    const TradeSystemSettings& system() const { return m_system; }
    const TradeSwitches& switches() const { return m_switches; }
    const TradeBuiltIns& builtIns() const { return m_builtIns; }
    Profile& ini() { return m_ini; }

    // The front (or name-server) addresses of a CTP server's own section, in order. Lines may be
    // "key=address" or a bare address.
    std::vector<std::string> frontAddresses(std::string_view serverName) const;
    // "TaSvrSel" / "TaAccountSel" of a broker key.
    std::string selectedServer(int brokerKey) const;
    std::string selectedAccount(int brokerKey) const;

    // The settings sheet's OK: the switches file when a switch changed, the changed System keys.
    std::string saveSettings(const TradeSwitches& switches, const TradeSystemSettings& system);
    // The login dialog's OK: "CurBroker", "TaSvrSel", "TaAccountSel" when changed, and
    // "TradeAccount" by the remember mode. Returns the account's number (0 when not remembered and
    // not known).
    int rememberLogin(int brokerKey, std::string_view serverName, std::string_view accountId, RememberMode mode);
    // The number of an account in "TradeAccount"; a new (valid) account is added there with the next
    // number. 0 for an account ID that may not become an ini key.
    int accountNumberFor(int brokerKey, std::string_view accountId);

    std::filesystem::path iniPath() const { return m_root / "LqTrade.ini"; }
    std::filesystem::path switchesPath() const { return m_root / "TaBaseCfg.dat"; }
    std::filesystem::path varietyPath() const { return m_root / "FutVarityCli.dat"; }

private:
    void loadAccounts();

    std::filesystem::path m_root;
    Profile m_ini;
    std::vector<BrokerConfig> m_brokers;
    std::vector<TradeServerEntry> m_servers;
    std::vector<RememberedAccount> m_accounts;
    TradeSystemSettings m_system;
    TradeSwitches m_switches;
    TradeBuiltIns m_builtIns;
    int m_nextAccountNumber = 1;
};

// Parsers of single values, for tests and the tools.
std::optional<BrokerEntry> parseBrokerValue(std::string_view value, bool* authRejected = nullptr);
std::optional<TradeServerEntry> parseServerValue(std::string_view name, std::string_view value);

}  // namespace lq
