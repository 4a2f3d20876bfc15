// LqTrade.ini, TaBaseCfg.dat and FutVarityCli.dat: ranges, fallbacks and damaged files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include <algorithm>

#include "platform/gbk.h"
#include "platform/paths.h"
#include "trading/auth_code.h"
#include "trading/trade_config.h"
#include "trading/variety_table.h"

namespace lq {
namespace {

namespace fs = std::filesystem;

// Each test gets its own directory, named from the process id and the test name, so parallel runs
// never share files. The directory is emptied before the test and removed after it.
class TradeConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("lq_tradecfg_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    // writeFileAtomic returns an error text, and an empty text means the file was written.
    void write(std::string_view name, std::string_view content) {
        ASSERT_TRUE(writeFileAtomic(m_dir / name, content).empty());
    }
    fs::path m_dir;
};

// Worked pairs from the table: Cof2ListsTrade 0.95 and 0.9 read as 0.5 while 0.3 is kept.
// OnekeyWtAutoDelSecs 150 and -1 read as 9 while 0 is kept. TaHeigt 120 reads as 150 while 400 is
// kept. WtFocus 8 reads as 0 while 7 is kept. Unparsable text falls back the same way.
TEST_F(TradeConfigTest, SystemNumbersFallBackWhenOutOfRange) {
    struct Case {
        const char* key;
        const char* value;
        double expected;
    } cases[] = {
        {"Cof2ListsTrade", "0.95", 0.5}, {"Cof2ListsTrade", "0.3", 0.3},  {"Cof2ListsTrade", "0.9", 0.5},
        {"Cof2ListsTrade", "abc", 0.5},  {"OnekeyWtAutoDelSecs", "150", 9}, {"OnekeyWtAutoDelSecs", "0", 0},
        {"OnekeyWtAutoDelSecs", "-1", 9}, {"TaHeigt", "120", 150},        {"TaHeigt", "400", 400},
        {"PriceMaskDigtals", "12", 2},   {"PriceMoreDots", "101", 0},      {"WtFocus", "8", 0},
        {"WtFocus", "7", 7},             {"CurBroker", "5", 0},           {"CurBroker", "1", 1},
    };
    for (const auto& c : cases) {
        // Each case rewrites the whole file with two brokers, so the broker list is never empty.
        // With only two brokers, CurBroker 1 names one of them and 5 does not.
        write("LqTrade.ini", fmt::format("[TradeBroke]\na=0 1\nb=80 2\n[System]\n{}={}\n", c.key, c.value));
        TradeConfig cfg(m_dir);
        cfg.load();
        const auto& s = cfg.system();
        const std::string key = c.key;
        // Maps the key name to the parsed field. Every value is compared as a double, so integer
        // and fractional settings share one check, and any key not listed lands on curBroker.
        const double got = key == "Cof2ListsTrade"        ? s.cof2Lists
                           : key == "OnekeyWtAutoDelSecs" ? s.oneKeyAutoDelSecs
                           : key == "TaHeigt"             ? s.taHeight
                           : key == "PriceMaskDigtals"    ? s.priceMaskDigits
                           : key == "PriceMoreDots"       ? s.priceMoreDots
                           : key == "WtFocus"             ? s.wtFocus
                                                          : s.curBroker;
        EXPECT_DOUBLE_EQ(got, c.expected) << c.key << "=" << c.value;
    }
}

TEST_F(TradeConfigTest, SwitchesFileShortAndOddBytes) {
    // A 10-byte file is shorter than kSize, so only bytes 0 to 9 come from the file.
    write("TaBaseCfg.dat", std::string("\x01\x00\x05\x01\x00\x00\x01\x00\x01\x01", 10));
    auto s = TradeSwitches::load(m_dir / "TaBaseCfg.dat");
    EXPECT_TRUE(s.on(TradeSwitches::OneKeyConfirm));
    // The 5 in the file is stored back as 1, not just read as on.
    EXPECT_EQ(s.bytes[2], 1);  // any non-zero reads as on
    EXPECT_TRUE(s.on(TradeSwitches::MultiAccount));
    for (std::size_t i = 10; i < TradeSwitches::kSize; ++i) EXPECT_EQ(s.bytes[i], 0) << i;

    // A full file of 27 bytes, all zero apart from the two bytes set below.
    std::string full(27, '\0');
    full[15] = 7;  // risk algorithm above 1
    full[21] = 3;  // font size out of range
    write("TaBaseCfg.dat", full);
    s = TradeSwitches::load(m_dir / "TaBaseCfg.dat");
    // The out-of-range risk byte 7 yields EquityOverMargin, and font size 3 yields 0.
    EXPECT_EQ(s.risk(), RiskSetting::EquityOverMargin);
    EXPECT_EQ(s.listFontSize(), 0);
    EXPECT_EQ(TradeSwitches::load(m_dir / "missing.dat").bytes, TradeSwitches{}.bytes);
}

TEST_F(TradeConfigTest, MinimalSwitchSideEffects) {
    TradeSwitches before;
    TradeSwitches after;
    after.bytes[TradeSwitches::Minimal] = 1;
    // applySheet compares the old sheet with the new one. Turning Minimal on also sets the four
    // hide switches.
    after = TradeSwitches::applySheet(before, after);
    for (auto b : {TradeSwitches::HideLotButtons, TradeSwitches::HideFakFok, TradeSwitches::HidePriceLink,
                   TradeSwitches::HideTicketQuotes})
        EXPECT_TRUE(after.on(b));
    TradeSwitches off = after;
    off.bytes[TradeSwitches::HidePriceLink] = 0;
    // Clearing one of the switches that Minimal set turns Minimal off again.
    off = TradeSwitches::applySheet(after, off);
    EXPECT_FALSE(off.on(TradeSwitches::Minimal));
}

TEST_F(TradeConfigTest, BrokersServersAndAuthenticationChecksum) {
    const std::string good = scrambleAuthCode("ABCDEFGH12345678");
    std::string bad = good;
    // Flipping between '0' and '1' always changes the character, whatever it was, so the checksum
    // of the scrambled code no longer matches.
    bad[3] = bad[3] == '0' ? '1' : '0';
    // The server line with port 70000 lies beyond the 16-bit port range. The bare line in the ctp
    // section, which has no key, still counts as a front address, giving two.
    write("LqTrade.ini", fmt::format("[TradeBroke]\n{}=80 9999 {} 8\n{}=80 8888 {} 8\n{}=0 0\n[TradeServers]\n"
                                     "{}=0 180.168.146.187 10130 link01 pw01\nctp=1 Fens\nbroken=1\n"
                                     "badport=0 1.2.3.4 70000\n[ctp]\n1=tcp://127.0.0.1:41205\ntcp://127.0.0.1:41206\n"
                                     "[TradeAccount]\n880001_0=880001 0 3\n",
                                     gbk("模拟"), good, gbk("坏码"), bad, gbk("网关"), gbk("电信")));
    TradeConfig cfg(m_dir);
    const auto problems = cfg.load();
    ASSERT_EQ(cfg.brokers().size(), 3U);
    // The file holds the scrambled code, and load gives back the plain 16 characters.
    EXPECT_EQ(fieldText(cfg.brokers()[0].entry.authCode), "ABCDEFGH12345678");
    EXPECT_TRUE(cfg.brokers()[0].entry.isCtp());
    // A rejected code still leaves its broker in the list, with authRejected set and an empty
    // code.
    EXPECT_EQ(fieldText(cfg.brokers()[1].entry.authCode), "");  // logs in without authentication
    EXPECT_TRUE(cfg.brokers()[1].authRejected);
    EXPECT_FALSE(cfg.brokers()[2].entry.isCtp());
    ASSERT_EQ(cfg.servers().size(), 2U);
    EXPECT_EQ(cfg.servers()[0].port, 10130);
    EXPECT_EQ(fieldText(cfg.servers()[0].linkId), "link01");
    EXPECT_TRUE(cfg.servers()[1].isNameServerList());
    EXPECT_EQ(problems.size(), 3U);  // the rejected code and two unreadable servers
    // The section written as ctp in the file is returned for the name CTP.
    EXPECT_EQ(cfg.frontAddresses("CTP"), (std::vector<std::string>{"tcp://127.0.0.1:41205", "tcp://127.0.0.1:41206"}));
    ASSERT_EQ(cfg.accounts().size(), 1U);
    EXPECT_EQ(cfg.accounts()[0].accountNumber, 3);
}

TEST_F(TradeConfigTest, EmptyBrokerListIsAnError) {
    // With no TradeBroke section, load reports problems and the last one names the file.
    write("LqTrade.ini", "[System]\nTaIndex=5\n");
    TradeConfig cfg(m_dir);
    const auto problems = cfg.load();
    ASSERT_FALSE(problems.empty());
    EXPECT_EQ(problems.back(), "Error in LqTrade.ini");
}

TEST_F(TradeConfigTest, RememberModesAndNoPasswordInTheFile) {
    // Broker 0 has accounts numbered 4 and 6, and broker 1 has one numbered 2.
    write("LqTrade.ini", "[TradeBroke]\na=0 1\nb=0 2\n[TradeAccount]\n100_0=100 0 4\n200_0=200 0 6\n300_1=300 1 2\n");
    TradeConfig cfg(m_dir);
    cfg.load();
    // With numbers 4, 6 and 2 already taken, the new account gets 7. Repeating the call finds it
    // and returns the same number.
    EXPECT_EQ(cfg.rememberLogin(0, "s1", "400", RememberMode::All), 7);
    EXPECT_EQ(cfg.rememberLogin(0, "s1", "400", RememberMode::All), 7);  // already there
    // RememberMode::None adds no account, which is why the count below is 4, not 5. It still
    // records 900 as broker 1's selected account, as checked further down.
    EXPECT_EQ(cfg.rememberLogin(1, "s2", "900", RememberMode::None), 0);
    EXPECT_EQ(cfg.accounts().size(), 4U);
    // "记一个": the broker keeps this account alone, in place of its first one.
    EXPECT_EQ(cfg.rememberLogin(0, "s1", "500", RememberMode::One), 4);
    std::vector<std::string> ids;
    for (const auto& a : cfg.accounts()) ids.push_back(a.accountId + "/" + std::to_string(a.brokerKey));
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"300/1", "500/0"}));
    EXPECT_EQ(cfg.selectedServer(0), "s1");
    EXPECT_EQ(cfg.selectedAccount(1), "900");
    EXPECT_EQ(cfg.system().curBroker, 0);
    // The last call was for broker 0, so CurBroker 0 is written to the ini file as well as held in
    // memory.
    EXPECT_EQ(Profile(cfg.iniPath()).getInt("System", "CurBroker", -1), 0);
}

TEST_F(TradeConfigTest, SettingsSaveOnlyWhatChanged) {
    write("LqTrade.ini", "[TradeBroke]\na=0 1\n[System]\nWtFocus=3\n");
    TradeConfig cfg(m_dir);
    cfg.load();
    TradeSwitches sw = cfg.switches();
    TradeSystemSettings sys = cfg.system();
    sys.cof2Lists = 0.6;
    // Only cof2Lists differs, so the switches file is not created and TaHeigt, which is unchanged,
    // is not written. The changed value is saved with two decimals.
    ASSERT_TRUE(cfg.saveSettings(sw, sys).empty());
    EXPECT_FALSE(fs::exists(cfg.switchesPath()));  // no switch changed
    EXPECT_EQ(Profile(cfg.iniPath()).getString("System", "Cof2ListsTrade"), "0.60");
    EXPECT_FALSE(Profile(cfg.iniPath()).find("System", "TaHeigt"));
    sw.bytes[TradeSwitches::Performance] = 1;
    ASSERT_TRUE(cfg.saveSettings(sw, sys).empty());
    // Once one switch changes, the whole 27-byte switches file is written.
    EXPECT_EQ(fs::file_size(cfg.switchesPath()), 27U);
}

// The prefix is the market byte plus the first three code characters, and code1 is the first
// character. The code must have at least three characters; code2 keeps its default.
VarietyTradeParams variety(char market, const char* code, int multiplier) {
    VarietyTradeParams v;
    v.prefix = {static_cast<std::uint8_t>(market), static_cast<std::uint8_t>(code[0]),
                static_cast<std::uint8_t>(code[1]), static_cast<std::uint8_t>(code[2])};
    v.code1 = static_cast<std::uint8_t>(code[0]);
    v.multiplier = multiplier;
    v.priceTick = 1;
    v.defaultLots = 1;
    return v;
}

TEST_F(TradeConfigTest, VarietyFileTruncatedAndIndexChecked) {
    VarietyTable table(m_dir / "FutVarityCli.dat");
    table.entries() = {variety('0', "cu2", 5), variety('1', "m24", 10)};
    ASSERT_TRUE(table.save().empty());
    // Each entry takes 39 bytes, so two entries make 78.
    EXPECT_EQ(fs::file_size(m_dir / "FutVarityCli.dat"), 78U);

    table.entries()[1].defaultLots = 8;
    EXPECT_TRUE(table.saveEntry(1).empty());
    // saveEntry rewrites one entry in place. Indexes past the end and negative indexes return an
    // error, and the file size stays 78.
    EXPECT_FALSE(table.saveEntry(2).empty());   // outside the table: refused, nothing written
    EXPECT_FALSE(table.saveEntry(-1).empty());
    EXPECT_EQ(fs::file_size(m_dir / "FutVarityCli.dat"), 78U);

    VarietyTable reread(m_dir / "FutVarityCli.dat");
    EXPECT_TRUE(reread.load().empty());
    ASSERT_EQ(reread.entries().size(), 2U);
    EXPECT_EQ(reread.entries()[1].defaultLots, 8);

    // A truncated file: the whole entries load, the fault is reported, and the next whole
    // rewrite keeps the damaged file aside.
    fs::resize_file(m_dir / "FutVarityCli.dat", 60);
    VarietyTable damaged(m_dir / "FutVarityCli.dat");
    // 60 bytes hold one whole 39-byte entry plus 21 extra bytes. The one whole entry loads, and
    // the message gives the size.
    EXPECT_NE(damaged.load().find("60 bytes"), std::string::npos);
    EXPECT_EQ(damaged.entries().size(), 1U);
    // Only one entry loaded, so index 1 is outside the table, even though the file on disk once
    // had two entries.
    EXPECT_FALSE(damaged.saveEntry(1).empty());
    ASSERT_TRUE(damaged.save().empty());
    EXPECT_EQ(fs::file_size(m_dir / "FutVarityCli.dat.damaged"), 60U);
    // save() moves the 60-byte file to the .damaged name and writes the single entry as 39 bytes.
    EXPECT_EQ(fs::file_size(m_dir / "FutVarityCli.dat"), 39U);
}

}  // namespace
}  // namespace lq

#include "trading/trade_settings_text.h"
#include "trading/variety_defaults_model.h"

namespace lq {
namespace {

TEST(TradeSettingsTextTest, LabelsOfTheBasicPage) {
    EXPECT_EQ(tradeSwitchLabel(TradeSwitches::Minimal), gbk("最简洁"));
    EXPECT_EQ(tradeSwitchLabel(TradeSwitches::RiskAlgorithm), gbk("风险度算法"));
    // kSize is 27, so index 27 is one past the last switch and has no label.
    EXPECT_EQ(tradeSwitchLabel(27), "");
    EXPECT_EQ(riskAlgorithmText(0), gbk("保证金/权益*100% "));
    EXPECT_EQ(orderFocusText(7), gbk("开平仓"));
}

TEST_F(TradeConfigTest, VarietyDefaultsPageEditsInPlace) {
    VarietyTable table(m_dir / "FutVarityCli.dat");
    table.entries() = {variety('0', "cu2", 5), variety('3', "sc2", 1000)};
    table.entries()[0].code2 = 'u';
    table.entries()[1].code2 = 'c';
    table.entries()[1].priceTick = 0.1;
    ASSERT_TRUE(table.save().empty());
    VarietyDefaultsModel model(table);
    const auto rows = model.rows();
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0].exchange, gbk("上期所"));
    EXPECT_EQ(rows[1].exchange, gbk("沪能源"));
    EXPECT_EQ(rows[1].code, "sc");
    // The exchange name comes from the market byte, and the code joins code1 and code2. The price
    // tick is shown with three decimals, so 0.1 reads as 0.100.
    EXPECT_EQ(rows[1].tick, "0.100");
    EXPECT_EQ(model.editTitle(0), gbk("合约代码: ") + "cu");

    // A default of 5000 lots is refused, and so is index 2, which is past the two entries.
    EXPECT_FALSE(model.setDefaults(1, {5000, 0, 0, 0}).empty());
    EXPECT_FALSE(model.setDefaults(2, {1, 0, 0, 0}).empty());
    // The four values are lots, stop loss, take profit and trailing stop, in that order, as the
    // checks after the reload show. Only entry 1 is rewritten on disk.
    EXPECT_TRUE(model.setDefaults(1, {3, 20, 40, 10}).empty());
    VarietyTable reread(m_dir / "FutVarityCli.dat");
    ASSERT_TRUE(reread.load().empty());
    EXPECT_EQ(reread.entries()[1].defaultLots, 3);
    EXPECT_EQ(reread.entries()[1].defaultStopLoss, 20);
    EXPECT_EQ(reread.entries()[1].defaultTakeProfit, 40);
    EXPECT_EQ(reread.entries()[1].defaultTrailingStop, 10);
    EXPECT_EQ(reread.entries()[0].defaultLots, 1);
}

}  // namespace
}  // namespace lq
