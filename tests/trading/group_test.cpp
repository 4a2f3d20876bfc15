// Group trading: the encrypted group file (golden bytes from its layout, another installation's
// file refused, damaged files), the import text, the eight sizing rules and the fan-out of a group
// order with the SHFE close split.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "golden.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "support/process.h"
#include "trading/des.h"
#include "trading/group_file.h"
#include "trading/group_import.h"
#include "trading/group_login.h"
#include "trading/group_order.h"
#include "trading/table_crc.h"

namespace lq {
namespace {

// A fixed eight-character DES key, so encoding and decoding tests use a known key instead of one
// derived from an installation value.
const Des::Key kKey = {'1', '2', '3', '4', '5', '6', '7', '8'};

// Reinterprets the characters as bytes without copying, so the view is valid only while the string
// it points into lives; callers pass named strings that outlive the call.
ByteView view(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

// Builds one file record; the codes '0','1' followed by zeros are what the golden lines spell as
// the field 3130, '0' (0x30) being the low byte.
GroupFileAccount account(int broker, std::string id, std::string pw, int server, int number, float weight) {
    GroupFileAccount a;
    a.brokerKey = broker;
    a.accountId = std::move(id);
    a.password = std::move(pw);
    a.serverIndex = server;
    a.accountNumber = number;
    a.weight = weight;
    a.tradingCodes = {'0', '1', 0, 0, 0};
    return a;
}

TEST(GroupFile, GoldenBytesFollowTheLayout) {
    // Two lines written by hand: codes '0','1' as one little-endian number 0x3130, weight 1.0f and 2.5f.
    const std::string plain = "1\t8001\tpw1\t_\t3130\t0\t7\t3f800000\r\n"
                              "1\t8002\tpw22\t_\t3130\t2\t8\t40200000\r\n";
    const Bytes cipher = Des(kKey).encrypt(view(plain));
    ASSERT_EQ(cipher.size(), 72u);  // 65 bytes padded to 72
    // The file is a 100-byte header followed by the ciphertext; Golden zero-fills, so bytes 16 to
    // 99 of the header are expected to stay zero.
    test::Golden g(100 + cipher.size());
    // Header fields as little-endian 32-bit values: checksum of the plain text at 0, line count at
    // 4, encrypted length at 8 and plain length at 12 (the two lines are 32 and 33 bytes).
    g.le(0, tableCrc(view(plain)), 4).i32(4, 2).i32(8, 72).i32(12, 65);
    for (std::size_t i = 0; i < cipher.size(); ++i) g.u8(100 + i, cipher[i]);

    std::string error;
    // The encoder must produce exactly these bytes, so any change to field order, separators or
    // header offsets fails here.
    const Bytes made = encodeGroupFile({account(1, "8001", "pw1", 0, 7, 1.0f), account(1, "8002", "pw22", 2, 8, 2.5f)},
                                       kKey, &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(made, g.b);

    // The last two arguments bound which broker keys and server indexes are accepted; 2 and 3 are
    // large enough for broker 1 and server 2 in the second line.
    auto read = decodeGroupFile(g.b, kKey, 2, 3, &error);
    ASSERT_TRUE(read) << error;
    ASSERT_EQ(read->accounts.size(), 2u);
    // Checks the second record field by field, including that the weight comes back from its hex
    // bit pattern as 2.5f.
    const GroupFileAccount& b = read->accounts[1];
    EXPECT_EQ(b.accountId, "8002");
    EXPECT_EQ(b.password, "pw22");
    EXPECT_EQ(b.serverIndex, 2);
    EXPECT_EQ(b.accountNumber, 8);
    EXPECT_FLOAT_EQ(b.weight, 2.5f);
    EXPECT_EQ(b.tradingCodes[0], '0');
    EXPECT_EQ(b.tradingCodes[1], '1');
}

// groupFileKey mixes the installation value with a fixed word, so two installations with different
// values get different keys.
TEST(GroupFile, AnotherInstallationsFileIsRefusedByItsChecksum) {
    const Des::Key mine = groupFileKey("12345678", "LQGATEWY");
    const Des::Key theirs = groupFileKey("87654321", "LQGATEWY");
    EXPECT_NE(mine, theirs);
    std::string error;
    const Bytes file = encodeGroupFile({account(0, "8001", "pw", 0, 1, 1)}, theirs, &error);
    // Decrypting with the wrong key gives plain text whose checksum does not match, and the error
    // must name another installation; the same bytes still decode with the key that wrote them.
    EXPECT_FALSE(decodeGroupFile(file, mine, 1, 1, &error));
    EXPECT_NE(error.find("another installation"), std::string::npos);
    EXPECT_TRUE(decodeGroupFile(file, theirs, 1, 1, &error));
}

TEST(GroupFile, DamagedFilesAreRefusedWithAReason) {
    std::string error;
    const Bytes good = encodeGroupFile({account(0, "8001", "pw", 0, 1, 1)}, kKey, &error);
    // Returns a copy of the good file with one 4-byte header field overwritten little-endian, so
    // each case damages exactly one field.
    auto patched = [&](std::size_t off, std::uint32_t v) {
        Bytes b = good;
        for (int i = 0; i < 4; ++i) b[off + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
        return b;
    };
    // The good file holds one 31-byte line padded to 32, so 132 bytes in all; 108 keeps the header
    // and only one of its four blocks.
    const std::pair<const char*, Bytes> cases[] = {
        {"short", Bytes(good.begin(), good.begin() + 108)},
        {"encrypted length beyond the file", patched(8, 4096)},
        {"encrypted length not whole blocks", patched(8, 17)},
        {"plain length above the encrypted one", patched(12, 4096)},
        {"plain length 1", patched(12, 1)},
        {"checksum", patched(0, 0x12345678)},
    };
    // error is cleared before each case so a message left by an earlier case cannot satisfy the
    // non-empty check.
    for (const auto& [what, bytes] : cases) {
        error.clear();
        EXPECT_FALSE(decodeGroupFile(bytes, kKey, 1, 1, &error)) << what;
        EXPECT_FALSE(error.empty()) << what;
    }
}

// Nine lines, each after the first failing one bound; unlike the damaged-file cases, a bad line
// must not fail the whole file.
TEST(GroupFile, LinesFailingTheirBoundsAreSkipped) {
    const std::string plain = "0\t8001\tpw\t_\t30\t0\t1\t3f800000\r\n"   // sound
                              "5\t8002\tpw\t_\t30\t0\t2\t3f800000\r\n"   // unknown broker
                              "0\t8003\tpw\t_\t30\t9\t3\t3f800000\r\n"   // unknown server
                              "0\t../x\tpw\t_\t30\t0\t4\t3f800000\r\n"   // id that would escape a path
                              "0\t8005\tpw\t_\t30\t0\t99999\t3f800000\r\n"  // account number out of range
                              "0\t8006\tpw\t_\t30\t0\t6\t7fc00000\r\n"   // weight NaN
                              "0\t8007\tpw\t_\t30\t0\t7\r\n"             // 7 fields
                              "0\t8008\tpw\t_\t30\t0\t8\t3f800000\textra\r\n"
                              "0\t8009\tpw\t_\t1ffffffffffffffff\t0\t9\t3f800000\r\n";  // codes over 64 bits
    const Bytes cipher = Des(kKey).encrypt(view(plain));
    test::Golden g(100 + cipher.size());
    // The header is built from the actual sizes of this text, so the checksum and length checks
    // pass and only the per-line checks are exercised.
    g.le(0, tableCrc(view(plain)), 4).i32(4, 9).i32(8, static_cast<std::int32_t>(cipher.size()))
        .i32(12, static_cast<std::int32_t>(plain.size()));
    for (std::size_t i = 0; i < cipher.size(); ++i) g.u8(100 + i, cipher[i]);
    std::string error;
    auto read = decodeGroupFile(g.b, kKey, 1, 1, &error);
    ASSERT_TRUE(read) << error;
    // Decoding still succeeds with the one sound line kept, and every other line is counted in
    // skippedLines rather than reported as an error.
    ASSERT_EQ(read->accounts.size(), 1u);
    EXPECT_EQ(read->accounts[0].accountId, "8001");
    EXPECT_EQ(read->skippedLines, 8);
}

TEST(GroupFile, WrittenSecretAndUnwritableFieldsRefused) {
    test::TempDir dir;
    // Group 3 is written as Team03.txt in the given folder; the permission check requires that
    // other users cannot read it.
    EXPECT_EQ(writeGroupFile(dir.path(), 3, {account(0, "8001", "pw", 0, 1, 1)}, kKey), "");
    EXPECT_EQ(std::filesystem::status(dir.path() / "Team03.txt").permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::none);
    std::string error;
    EXPECT_TRUE(readGroupFile(dir.path(), 3, kKey, 1, 1, &error));
    // Group 4 has no file, so reading it must fail.
    EXPECT_FALSE(readGroupFile(dir.path(), 4, kKey, 1, 1, &error));
    // Group 100 is refused, a tab in the password would break the tab-separated line, and a slash
    // in the id could escape the folder, so each write must return an error text.
    EXPECT_NE(writeGroupFile(dir.path(), 100, {account(0, "8001", "pw", 0, 1, 1)}, kKey), "");
    EXPECT_NE(writeGroupFile(dir.path(), 3, {account(0, "8001", "p\tw", 0, 1, 1)}, kKey), "");
    EXPECT_NE(writeGroupFile(dir.path(), 3, {account(0, "a/b", "pw", 0, 1, 1)}, kKey), "");
}

TEST(GroupFile, InstallationValueIsMadeOnceAndADamagedOneIsNotReplaced) {
    test::TempDir dir;
    const auto file = dir.path() / "cfg" / "group-install.id";
    std::string error;
    // The cfg folder does not exist yet, so loading must create it and make a new eight-character
    // value.
    auto first = loadInstallationValue(file, &error);
    ASSERT_TRUE(first) << error;
    EXPECT_EQ(first->size(), 8u);
    // A second load returns the same value, so the key derived from it stays stable across runs.
    EXPECT_EQ(loadInstallationValue(file, &error), first);
    // Overwriting with a malformed value must make loading fail with a message about 8 digits, not
    // silently make a new value that would lock out existing group files.
    std::ofstream(file) << "12ab";
    EXPECT_FALSE(loadInstallationValue(file, &error));
    EXPECT_NE(error.find("8 digits"), std::string::npos);
}

TEST(GroupImport, ReadsGroupAndAccountsAndSkipsBadLines) {
    std::vector<TradeServerEntry> servers(2);
    servers[0].type = 0;
    servers[1].type = 1;
    // The allocator hands out account numbers from 10, so the first two accepted accounts get 10
    // and 11.
    int next = 10;
    const std::string text = "; my accounts\r\n"
                             "#组 7\r\n"
                             "8001 pw1 1 2.5\r\n"
                             "8002 pw2 0\r\n"
                             "8003 pw3 5 1\r\n"           // no such server
                             "../x pw 0 1\r\n"            // not an account id
                             + std::string(200, 'x') + "\r\n";
    // The comment line and the group header are not counted as skipped; only the three bad account
    // lines are, giving 3.
    auto imp = parseGroupImport(text, servers, [&](int, std::string_view) { return next++; });
    ASSERT_TRUE(imp);
    EXPECT_EQ(imp->group, 7);
    ASSERT_EQ(imp->accounts.size(), 2u);
    // An account's broker key is taken from the type byte of the server it names; 8001 names
    // server 1, whose type is 1.
    EXPECT_EQ(imp->accounts[0].brokerKey, 1);  // the server's type byte
    EXPECT_FLOAT_EQ(imp->accounts[0].weight, 2.5f);
    // A line without a weight, such as 8002 here, gets weight 1.0.
    EXPECT_FLOAT_EQ(imp->accounts[1].weight, 1.0f);
    EXPECT_EQ(imp->accounts[1].accountNumber, 11);
    EXPECT_EQ(imp->accounts[0].tradingCodes[0], '0');
    EXPECT_EQ(imp->skippedLines, 3);
    // These texts must fail before any account is accepted, so an empty allocator is passed.
    EXPECT_FALSE(parseGroupImport("8001 pw 0\r\n", servers, {}));     // no group number
    // Group 100 is refused on import as on writing.
    EXPECT_FALSE(parseGroupImport("#g 100\r\n8001 pw 0\r\n", servers, {}));
    EXPECT_FALSE(parseGroupImport("#g 3\r\n", servers, {}));          // no account
    // The failure message is compared in GBK, the encoding the texts are shown in.
    EXPECT_EQ(groupImportFailedText(), gbk("原始组帐户信息文件有误, 组帐户信息导入失败!"));
}

TEST(GroupOrder, LotsRoundHalfUp) {
    EXPECT_EQ(roundLots(2.49), 2);
    EXPECT_EQ(roundLots(2.5), 3);
    // Negative and NaN inputs give 0 lots rather than a negative or undefined count.
    EXPECT_EQ(roundLots(-1), 0);
    EXPECT_EQ(roundLots(std::nan("")), 0);
}

// Lets a braced list of designated initializers become a vector of members.
std::vector<GroupMember> members(std::initializer_list<GroupMember> list) { return list; }

TEST(GroupOrder, EightSizingRules) {
    auto make = [] {
        return members({
            {.storeIndex = 0, .available = 100000, .openable = 10, .closable = {.longTotal = 8, .longToday = 2}, .weight = 1},
            {.storeIndex = 1, .available = 50000, .openable = 5, .closable = {.longTotal = 4, .longToday = 4}, .weight = 2},
            {.storeIndex = 2, .available = 25000, .openable = 0, .closable = {.longTotal = 0}, .weight = 3},
        });
    };
    // As the cases use them: the first field marks a close, the second is 0 to open, 1 to close
    // and 2 to close today, and the third is the exchange code.
    const GroupTicket open{false, 0, '0'}, closeLong{true, 1, '0'}, closeTodayLong{true, 2, '0'};
    struct Case {
        const char* what;
        GroupSizing rule;
        double n;
        GroupTicket ticket;
        std::array<int, 3> lots;
    } cases[] = {
        {"same lots", GroupSizing::SameLots, 3, open, {3, 3, 3}},
        {"same amount: n x openable / funds", GroupSizing::SameAmount, 25000, open, {3, 3, 0}},  // 2.5 -> 3
        {"funds percent, fraction dropped", GroupSizing::FundsPercent, 50, open, {5, 2, 0}},
        {"first account, then by funds", GroupSizing::FirstThenFunds, 4, open, {4, 2, 1}},
        {"position percent", GroupSizing::PositionPercent, 50, closeLong, {4, 2, 0}},
        {"position percent 100 and above: all", GroupSizing::PositionPercent, 100, closeLong, {8, 4, 0}},
        {"position percent, close today counts today's lots", GroupSizing::PositionPercent, 100, closeTodayLong, {2, 4, 0}},
        {"first account, then by position", GroupSizing::FirstThenPosition, 2, closeLong, {2, 1, 0}},
        {"position rules fall back to same lots when opening", GroupSizing::PositionPercent, 2, open, {2, 2, 2}},
        {"weights", GroupSizing::Weights, 12, open, {2, 4, 6}},
        {"multiple", GroupSizing::Multiple, 1.5, open, {2, 3, 5}},  // 1.5, 3, 4.5
    };
    // sizeGroupOrder writes lots into the members, so each case starts from a fresh set.
    for (const Case& c : cases) {
        auto m = make();
        sizeGroupOrder(c.rule, c.n, c.ticket, m);
        EXPECT_EQ((std::array<int, 3>{m[0].lots, m[1].lots, m[2].lots}), c.lots) << c.what;
    }
}

TEST(GroupOrder, WeightsSummingToOneOrLessLeaveLotsAlone) {
    // Weights 0+0 and 0.5+0.5 sum to at most 1, and the lots set earlier must survive unchanged.
    for (float w : {0.0f, 0.5f}) {
        auto m = members({{.weight = w, .lots = 4}, {.weight = w, .lots = 5}});
        sizeGroupOrder(GroupSizing::Weights, 12, {}, m);
        EXPECT_EQ(m[0].lots, 4);
        EXPECT_EQ(m[1].lots, 5);
    }
}

TEST(GroupOrder, FanOutSkipsAndSplitsShfeCloses) {
    // 3 older and 4 today's longs: a plain close of 5 sends close today 2 and close 3.
    auto m = members({
        {.storeIndex = 0, .closable = {.longTotal = 7, .longToday = 4}, .lots = 5},
        {.storeIndex = 1, .excluded = true, .closable = {.longTotal = 7}, .lots = 5},
        {.storeIndex = 2, .closable = {.longTotal = 7}, .lots = 0},
        {.storeIndex = 3, .closable = {.longTotal = 7, .longToday = 1}, .lots = 5},  // older lots cover it
    });
    // Member 1 is excluded and member 2 has 0 lots, so neither sends; member 0 is split in two and
    // member 3 sends one order, three orders in all.
    auto sent = fanOutGroupOrder({true, 1, '0'}, m);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].volume, 2);
    EXPECT_EQ(sent[0].extraFlags, kCloseTodayPart);
    EXPECT_EQ(sent[1].volume, 3);
    EXPECT_EQ(sent[1].extraFlags, 0u);
    EXPECT_EQ(sent[2].storeIndex, 3);
    EXPECT_EQ(sent[2].volume, 5);
    // Closing 5 of 7 leaves 2 in total, and using 2 of the 4 today lots leaves 2 today, so later
    // orders size against the reduced position.
    EXPECT_EQ(m[0].closable.longTotal, 2);
    EXPECT_EQ(m[0].closable.longToday, 2);
    // The same close at DCE is one order; an opening adds to the recorded lots.
    auto d = members({{.storeIndex = 0, .closable = {.longTotal = 7, .longToday = 4}, .lots = 5}});
    // With exchange code '1' the same close is not split.
    EXPECT_EQ(fanOutGroupOrder({true, 1, '1'}, d).size(), 1u);
    auto o = members({{.storeIndex = 0, .lots = 2}});
    fanOutGroupOrder({false, 0, '0'}, o);
    // The opening adds its 2 lots to the recorded long total.
    EXPECT_EQ(o[0].closable.longTotal, 2);
}

// A transport that logs in (or fails) as soon as it is started, adding its account to the store.
class InstantTransport : public AccountTransport {
public:
    // Logs in synchronously inside start, adding the account to the store on success, so a group
    // login completes within its start call.
    InstantTransport(TradeManager& store, TradeLogin login, AccountTransportEvents events, bool ok)
        : m_store(store), m_login(std::move(login)), m_events(std::move(events)), m_ok(ok) {}
    Transport transport() const override { return Transport::Gateway; }
    std::int32_t accountIndex() const override { return m_index; }
    void start() override {
        if (m_ok) {
            AccountRecord a;
            a.identity.brokerKey = static_cast<std::uint8_t>(m_login.brokerKey);
            setField(a.identity.accountId, m_login.accountId);
            m_index = m_store.addAccount(a);
        }
        // Reports the result through the events given by the login, with a fixed reason on failure
        // that the failure line test expects.
        m_events.loggedIn(m_ok, m_ok ? "" : "bad password");
    }
    void confirmStatement() override {}
    bool linkUp() const override { return m_ok; }
    bool sendOrder(std::int32_t) override { return false; }
    bool cancelOrder(std::int32_t) override { return false; }
    void query(QueryKind) override {}
    void tick() override {}
    void stop() override { ++stops; }
    // Shared by every instance so one count covers all transports of a group; reset before the
    // logout it measures.
    static inline int stops = 0;

private:
    TradeManager& m_store;
    TradeLogin m_login;
    AccountTransportEvents m_events;
    bool m_ok;
    std::int32_t m_index = -1;
};

struct GroupLoginFixture : ::testing::Test {
    test::TempDir dir;
    TradeManager store;
    std::vector<TradeLogin> logins;
    std::vector<std::string> lines;
    std::string failing;  // the account whose login fails

    // The factory records each login and makes a transport that fails only for the account named
    // in failing.
    std::unique_ptr<GroupLogin> make(TradeConfig& config) {
        auto g = std::make_unique<GroupLogin>(config, store, dir.path(), kKey,
                                              [this](const TradeLogin& l, AccountTransportEvents ev, std::string*) {
                                                  logins.push_back(l);
                                                  return std::make_unique<InstantTransport>(store, l, std::move(ev),
                                                                                            l.accountId != failing);
                                              });
        g->onProgress = [this](std::string_view t) { lines.emplace_back(t); };
        g->onComplete = [this](std::string_view t) { lines.emplace_back(t); };
        return g;
    }
    void SetUp() override {
        // Two servers of type 0, on ports 9001 and 9002.
        ASSERT_EQ(writeFileAtomic(dir / "LqTrade.ini", "[TradeBroke]\nGw=0 0\n[TradeServers]\nS1=0 127.0.0.1 9001\n"
                                                       "S2=0 127.0.0.1 9002\n"),
                  "");
        std::filesystem::create_directories(groupFolder(dir.path()));
        // Group 5 holds three accounts; the lead 8001 names server index 1 and is listed first.
        ASSERT_EQ(writeGroupFile(groupFolder(dir.path()), 5,
                                 {account(0, "8001", "lead-pw", 1, 1, 1), account(0, "8002", "pw2", 0, 2, 2),
                                  account(0, "8003", "pw3", 1, 3, 3)},
                                 kKey),
                  "");
    }
};

TEST_F(GroupLoginFixture, EveryAccountLogsInThroughItsOwnTransport) {
    TradeConfig config(dir.path());
    config.load();
    auto g = make(config);
    // The dialog chose server 0 (S1): the lead's server in the file (S2) stands for it.
    EXPECT_EQ(g->start({5, "8001", "lead-pw", 0}), "");
    // All three accounts go to the chosen server S1, whatever server index the file gives them.
    ASSERT_EQ(logins.size(), 3u);
    EXPECT_EQ(logins[0].addresses, (std::vector<std::string>{"127.0.0.1:9001"}));
    EXPECT_EQ(logins[1].addresses, (std::vector<std::string>{"127.0.0.1:9001"}));
    EXPECT_EQ(logins[2].addresses, (std::vector<std::string>{"127.0.0.1:9001"}));
    EXPECT_EQ(logins[1].password, "pw2");
    // Made before any of them is in the store, each takes a number of its own.
    EXPECT_EQ(logins[0].accountNumber, 1);
    EXPECT_EQ(logins[1].accountNumber, 2);
    EXPECT_EQ(logins[2].accountNumber, 3);
    // All three transports logged in during start, so the group is complete and the last line
    // reports the count.
    EXPECT_TRUE(g->complete());
    EXPECT_EQ(lines.back(), gbk("组交易登录全部成功(共3个帐户)"));
    // Every account added to the store is marked with group number 5.
    for (const auto& a : store.accounts()) EXPECT_EQ(a.groupNumber, 5);
    EXPECT_FLOAT_EQ(g->members()[2]->weight, 3.0f);
    InstantTransport::stops = 0;
    g->logout();
    // Logout stops each of the three transports.
    EXPECT_EQ(InstantTransport::stops, 3);
}

TEST_F(GroupLoginFixture, WrongLeadOrFileEndsTheGroupLoginAndOneFailureIsReported) {
    TradeConfig config(dir.path());
    config.load();
    struct Case {
        GroupLoginRequest r;
        const char* why;
    } cases[] = {
        {{5, "8002", "pw2", 0}, "lead account"},
        {{5, "8001", "wrong", 0}, "lead account"},
        {{6, "8001", "lead-pw", 0}, "cannot read"},
        {{5, "8001", "lead-pw", 7}, ""},  // no such server: "未选择主站, 无法登录!"
    };
    for (auto& c : cases) {
        auto g = make(config);
        // Each case gets the same top-level failure text; the reason names the cause, and no
        // member is kept.
        EXPECT_EQ(g->start(c.r), gbk("组登录失败!"));
        EXPECT_NE(g->reason().find(c.why), std::string::npos) << g->reason();
        EXPECT_TRUE(g->members().empty());
    }
    // Every failing case is caught before any transport is made.
    EXPECT_TRUE(logins.empty());
    failing = "8003";
    auto g = make(config);
    // One account failing does not fail start; the group stays incomplete and the last progress
    // line names the account and the transport's reason.
    EXPECT_EQ(g->start({5, "8001", "lead-pw", 0}), "");
    EXPECT_FALSE(g->complete());
    EXPECT_EQ(lines.back(), "8003 " + gbk("交易登录失败") + " bad password");
}

}  // namespace
}  // namespace lq
