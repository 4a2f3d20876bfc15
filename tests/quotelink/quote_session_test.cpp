// The session against a scripted link: every rule that is about time runs on the fake clock.
#include "quotelink/quote_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/credentials.h"
#include "platform/enter_file.h"
#include "platform/fake_quote_transport.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/prompts.h"
#include "quotelink/message_codes.h"
#include "quotelink/remembered_password.h"
#include "quotelink/router.h"
#include "sim/market_fixture.h"
#include "support/process.h"
#include "support/write_failure.h"

namespace lq {
namespace {

// Stands in for the user interface and records what the session asks of it. askLogin returns the
// same answer on every call, and logins counts the calls, so tests can tell whether a dialog was
// opened again. progress holds the text of the open progress window and is empty once it closes;
// progressTexts keeps every text ever shown, even after closing.
struct RecordingUi : SessionUi {
    std::optional<LoginAnswer> answer = LoginAnswer{0, "trader", "pw123", false};
    int logins = 0;
    std::optional<std::string> progress;
    std::vector<std::string> progressTexts, serverMessages;
    std::uint32_t newer = 0;

    std::optional<LoginAnswer> askLogin(const LoginRequest&) override {
        ++logins;
        return answer;
    }
    void showProgress(const std::string& t) override {
        progress = t;
        progressTexts.push_back(t);
    }
    void setProgressStatus(const std::string&) override {}
    void setProgressFraction(double) override {}
    void closeProgress() override { progress.reset(); }
    bool hasProgress() const override { return progress.has_value(); }
    void showServerMessage(const std::string& t) override { serverMessages.push_back(t); }
    void newerVersionAvailable(std::uint32_t v) override { newer = v; }
};

// Passes framed server messages from the router back to the session. session must be set before
// any message arrives; makeSession sets it each time a session is built.
struct FrameSink : FrameMessageSink {
    QuoteSession* session = nullptr;
    void serverMessage(ByteView m) override { session->serverMessage(m); }
};

class SessionTest : public ::testing::Test {
protected:
    // The members are initialised in declaration order, and this list relies on it: store reads
    // its key file from dir, password uses store, and router takes views, market and sink, which
    // are all declared before it. market starts without a session pointer because no session
    // exists yet; makeSession rebuilds it once one does.
    SessionTest()
        : home(dir.path()),
          profile(home.profilePath()),
          store(*CredentialStore::open(dir / "key")),
          password(home.file("Enter.dat"), &store),
          market({&home, nullptr, nullptr}),
          router(views, &market, &sink) {
        const std::string s = gbk("行情主站");
        profile.setInt(s, gbk("可选站数"), 2);
        for (int i = 0; i < 2; ++i) {
            profile.setString(s, "Name" + std::to_string(i), "S" + std::to_string(i));
            profile.setString(s, "Address" + std::to_string(i), "127.0.0.1");
            profile.setInt(s, "Port" + std::to_string(i), 7000 + i);
        }
        profile.setInt(s, gbk("当前站"), 0);
        const auto d = sim::MarketDescription::defaultMarket();
        stockInit = sim::encodeStockInitData(sim::buildStockFixture(d));
        futuresInit = sim::encodeFuturesInitData(sim::buildFuturesFixture(d));
        // Puts the fake wall clock one hour after the fixture's data time, so the encoded initial
        // data is not dated in the future.
        loop.setWallSeconds(d.dataTime + 3600);
        makeSession();
    }

    // Can be called again to replace the session, as the stalled-data test does. The hooks, the
    // sink and the transport handler are all pointed again at the new object, so events from the
    // link reach it. Because session is declared after every port it refers to, it is destroyed
    // first.
    void makeSession() {
        hooks.notice = [this](SessionNotice n) { notices.push_back(static_cast<int>(n)); };
        hooks.sendPushList = [this] { ++pushLists; };
        session = std::make_unique<QuoteSession>(
            QuoteSession::Ports{loop, link, profile, market, router, views, prompts, ui, &password}, hooks);
        sink.session = session.get();
        market = MarketData({&home, nullptr, session.get()});
        link.setEventHandler([this](const QuoteEvent& e) { session->onEvent(e); });
    }

    // Reads the first two bytes of each sent message as a little-endian code. For example, bytes
    // 0x01 and 0x81 give 0x8101.
    std::vector<std::uint16_t> sentCodes() const {
        std::vector<std::uint16_t> codes;
        for (const auto& [h, m] : link.sent) codes.push_back(static_cast<std::uint16_t>(m[0] | (m[1] << 8)));
        return codes;
    }

    // Connect, log in and receive both initial data messages.
    void connectAndLoad() {
        // runPending then lets any work the session queued while handling these messages run to
        // completion.
        session->connect();
        link.loggedIn();
        link.message(stockInit);
        link.message(futuresInit);
        loop.runPending();
    }

    test::TempDir dir;
    Installation home;
    Profile profile;
    CredentialStore store;
    RememberedPassword password;
    ManualEventLoop loop;
    FakeQuoteTransport link;
    ScriptedPrompts prompts;
    RecordingUi ui;
    ViewRegistry views;
    MarketData market;
    FrameSink sink;
    MessageRouter router;
    SessionHooks hooks;
    std::unique_ptr<QuoteSession> session;
    std::vector<int> notices;
    int pushLists = 0;
    Bytes stockInit, futuresInit;
};

TEST_F(SessionTest, FullLoginLoadsBothFamiliesAndRemembersThePasswordSafely) {
    // The dialog's answer is used for the connect, and the user name is written back to the
    // profile.
    session->connect();
    ASSERT_EQ(link.connects.size(), 1u);
    EXPECT_EQ(link.connects[0].user, "trader");
    EXPECT_EQ(link.connects[0].password, "pw123");
    EXPECT_EQ(link.connects[0].clientVersion, 421u);
    EXPECT_EQ(profile.getString(gbk("行情主站"), "UID"), "trader");

    link.loggedIn();
    // After login, one request for each family goes out; the first is 19 bytes long.
    EXPECT_EQ(sentCodes(), (std::vector<std::uint16_t>{0x0101, 0x8101}));
    EXPECT_EQ(link.sent[0].second.size(), 19u);
    EXPECT_EQ(ui.progress, "正在传输初始化数据...");
    link.message(stockInit);
    link.message(futuresInit);
    loop.runPending();
    EXPECT_TRUE(market.stocks().loaded());
    EXPECT_GT(market.futures().count(), 0);
    // The progress window closes only after both initial messages have been handled and the queued
    // work has run. The test then expects exactly one push list and the notices 1 and 110, in that
    // order, as well as a saved QianDuan0.dat.
    EXPECT_FALSE(ui.progress) << "the progress window closes once nothing is expected";
    EXPECT_EQ(pushLists, 1);
    EXPECT_EQ(notices, (std::vector<int>{1, 110}));
    EXPECT_TRUE(fs::exists(home.file("QianDuan0.dat")));

    // The remembered password is in Enter.dat, never in clear.
    EXPECT_EQ(password.load(), "pw123");
    // Besides reading the password back through the store, the test checks the raw file bytes, so
    // a plaintext copy would fail here.
    EXPECT_EQ(readFile(home.file("Enter.dat"))->find("pw123"), std::string::npos);
}

TEST_F(SessionTest, MatchingLocalDataAsksOnlyForChangesAndShowsNoProgress) {
    // The first pass saves local data; on the second login only the 0x0111 request goes out. Its
    // bytes 13 to 16 carry the stock data time already held, and no progress text is ever shown.
    connectAndLoad();
    session->disconnect();
    link.sent.clear();
    ui.progressTexts.clear();
    session->connect();
    link.loggedIn();
    ASSERT_EQ(sentCodes(), (std::vector<std::uint16_t>{0x0111}));
    ByteReader r(link.sent[0].second);
    r.skip(13);
    EXPECT_EQ(r.u32(), market.stockDataTime());
    EXPECT_FALSE(ui.progress);
    EXPECT_TRUE(ui.progressTexts.empty());
}

TEST_F(SessionTest, VersionCheck) {
    session->connect();
    // The two runs differ only in the second value given to loggedIn. With 421 the login goes on
    // and the user is told of version 422. With 422 the session shows an upgrade message and sends
    // nothing.
    link.loggedIn(422, 421);
    EXPECT_EQ(ui.newer, 422u) << "the user is told a newer version exists";
    EXPECT_EQ(sentCodes(), (std::vector<std::uint16_t>{0x0101, 0x8101})) << "and the login goes on";

    session->disconnect();
    link.sent.clear();
    session->connect();
    link.loggedIn(422, 422);
    EXPECT_EQ(ui.progress, "版本太旧, 升级完成后您才能使用...");
    EXPECT_TRUE(link.sent.empty());
}

TEST_F(SessionTest, DroppedLinkReconnectsToThePartnerWithinOneSecond) {
    // Pairs server 0 with server 1, so a drop moves to server 1.
    profile.setInt("SvrRelate", "RelateCnt", 1);
    profile.setString("SvrRelate", "0", "0 1");
    connectAndLoad();
    link.dropped();
    EXPECT_EQ(session->reconnectMode(), 100);
    EXPECT_EQ(profile.getInt(gbk("行情主站"), gbk("当前站")), 1) << "the partner becomes current";
    // 999 ms is enough for the reconnect to be made. It reuses the stored user and password, so
    // logins stays at 1.
    loop.advance(999);
    ASSERT_EQ(link.connects.size(), 2u);
    EXPECT_EQ(link.connects[1].password, "pw123") << "the same values, no dialog";
    EXPECT_EQ(ui.logins, 1);
    link.loggedIn();
    EXPECT_EQ(session->reconnectMode(), 0);
    EXPECT_EQ(notices.back(), 2) << "views refresh after a reconnect";
}

TEST_F(SessionTest, ManualDisconnectDoesNotReconnectAndAFailedReconnectAsks) {
    connectAndLoad();
    session->disconnect();
    // Five seconds after a manual disconnect there is still only the one connect from
    // connectAndLoad.
    loop.advance(5000);
    EXPECT_EQ(link.connects.size(), 1u);
    EXPECT_FALSE(session->connected());

    // Without a partner the same server is tried again; when that fails the user is asked.
    session->connect();
    link.loggedIn();
    link.dropped();
    // The reconnect without a partner is the third connect overall and stays on server 0.
    loop.advance(1000);
    ASSERT_EQ(link.connects.size(), 3u);
    EXPECT_EQ(profile.getInt(gbk("行情主站"), gbk("当前站")), 0);
    prompts.yesNoAnswers = {true};
    link.connectFailed();
    loop.runPending();
    ASSERT_FALSE(prompts.asked.empty());
    EXPECT_EQ(prompts.asked.back().text, "断线后自动重连失败,想手动连接吗?");
    // The count is 3: the first connect, the manual connect, and the dialog opened by answering
    // yes. The automatic reconnect itself asked nothing.
    EXPECT_EQ(ui.logins, 3) << "yes opens the login again";

    link.connectFailed();
    EXPECT_EQ(prompts.messages().back(), "连接主站失败!");
    // A second failure that arrives after the first has been reported leaves the last message
    // unchanged.
    link.connectFailed("用户名或密码错误");
    EXPECT_EQ(prompts.messages().back(), "连接主站失败!") << "a stale failure is ignored";
}

TEST_F(SessionTest, KeepAliveAfterSeventySecondsOfSilence) {
    connectAndLoad();
    // Seventy one-second ticks make exactly 70 s of silence and send no keep-alive. The 71st
    // second sends the first one.
    for (int i = 0; i < 70; ++i) {
        loop.advance(1000);
        session->tick();
    }
    EXPECT_EQ(link.aliveSigns, 0);
    loop.advance(1000);
    session->tick();
    EXPECT_EQ(link.aliveSigns, 1);
}

TEST_F(SessionTest, StalledInitialDataFallsBackToSavedFilesAndReconnects) {
    connectAndLoad();  // leaves QianDuan0.dat and QianDuan1.dat behind
    session->disconnect();
    makeSession();     // a fresh start: nothing loaded, futures expected
    session->connect();
    link.loggedIn();
    // Eighty ticks bring nothing; at 81 s the session loads the QianDuan files saved by the first
    // pass. It then disconnects, which is the second disconnect here, and one second later
    // connects again. On that login it asks only for changes, as with matching local data.
    for (int i = 0; i < 80; ++i) {
        loop.advance(1000);
        session->tick();
    }
    EXPECT_FALSE(market.futures().count()) << "nothing before 80 s";
    loop.advance(1000);
    session->tick();
    EXPECT_GT(market.futures().count(), 0) << "saved data replayed";
    EXPECT_TRUE(market.stocks().loaded());
    EXPECT_TRUE(session->useLocalData());
    EXPECT_EQ(link.disconnects.size(), 2u);
    loop.advance(1000);
    ASSERT_EQ(link.connects.size(), 3u) << "the link is tried again";
    link.sent.clear();
    link.loggedIn();
    EXPECT_EQ(sentCodes(), (std::vector<std::uint16_t>{0x0111})) << "the local data is used";
}

TEST_F(SessionTest, StaleAndServerMessages) {
    connectAndLoad();
    const std::uint32_t old = link.current;
    // A late disconnect of an older connection does not touch this one.
    QuoteEvent stale;
    stale.kind = QuoteEvent::Disconnected;
    // The handle belongs to no live connection, so the event must leave the current connection up.
    stale.handle = old + 100;
    link.deliver(stale);
    EXPECT_TRUE(session->connected());

    // Builds a message with a 14-byte header: the 0x0C00 code, a u16, a u32, the kind and the
    // claimed text length. actual bytes of 'a' follow, so length and actual can be made to
    // disagree.
    auto serverMessage = [](std::uint16_t kind, std::size_t length, std::size_t actual) {
        Bytes m;
        ByteWriter w(m);
        w.u16(0x0C00).u16(0).u32(0).u16(kind).u32(static_cast<std::uint32_t>(length));
        m.insert(m.end(), actual, 'a');
        return m;
    };
    link.message(serverMessage(0, 4999, 4999));
    link.message(serverMessage(0, 5000, 5000));
    link.message(serverMessage(0, 100, 10));  // claims more text than it holds
    link.message(serverMessage(100, 3, 3));
    // Of the four messages only two reach the UI, and the first is the 4999-byte one. The kind-100
    // message sets serverFlag100.
    ASSERT_EQ(ui.serverMessages.size(), 2u);
    EXPECT_EQ(ui.serverMessages[0].size(), 4999u);
    EXPECT_TRUE(session->serverFlag100());
}

TEST_F(SessionTest, RememberedPasswordSkipsTheDialogAndLegacyRecordsMigrate) {
    // An older installation's record: the password with every bit inverted.
    EnterFile f;
    auto& r = f.record(0);
    r.kind = EnterFile::Record::Kind::Legacy;
    const std::string old = "oldpw";
    // Each character is stored inverted. The trailing 0xFF is what an inverted zero byte gives,
    // and it ends the password.
    for (std::size_t i = 0; i < old.size(); ++i) r.legacy[i] = static_cast<std::uint8_t>(~old[i]);
    r.legacy[old.size()] = 0xFF;
    ASSERT_EQ(f.save(home.file("Enter.dat")), "");
    // ManualPwd 0 together with a stored UID lets connect use the remembered values without
    // opening the dialog.
    profile.setInt(gbk("行情主站"), "ManualPwd", 0);
    profile.setString(gbk("行情主站"), "UID", "u9");

    session->connect();
    EXPECT_EQ(ui.logins, 0);
    ASSERT_EQ(link.connects.size(), 1u);
    EXPECT_EQ(link.connects[0].password, "oldpw");
    EXPECT_EQ(link.connects[0].user, "u9");
    const auto after = EnterFile::load(home.file("Enter.dat"));
    EXPECT_EQ(after->record(0).kind, EnterFile::Record::Kind::Ours) << "rewritten encrypted";

    // A password of 20 characters or more is not remembered.
    EXPECT_FALSE(password.remember(std::string(20, 'x')));
    EXPECT_EQ(password.load(), "oldpw");
}

// Enter.dat also holds the formula-management password: one that cannot be read (damaged, or not
// a file at all) is never replaced by a new one. The login goes on with the typed password and
// the user is told; the file stays as it was.
TEST_F(SessionTest, AnUnreadableEnterDatIsNeverReplaced) {
    const fs::path enter = home.file("Enter.dat");
    // Two unreadable forms are tried in turn: a 5-byte file shorter than one record, and a
    // directory. Prompts and connects are cleared on each pass so the checks count only that pass.
    for (const bool directory : {false, true}) {
        fs::remove_all(enter);
        if (directory) fs::create_directories(enter / "x");
        else ASSERT_EQ(writeFileAtomic(enter, "LQPH\x01"), "");  // shorter than one record
        prompts.asked.clear();
        link.connects.clear();
        EXPECT_FALSE(password.remember("pw123")) << directory;
        EXPECT_NE(password.error().find("Enter.dat"), std::string::npos) << directory;
        session->disconnect();
        // The connect still happens with the typed password, and a message naming Enter.dat is
        // shown. The contents of the path are then compared to what was there before.
        session->connect();
        ASSERT_EQ(link.connects.size(), 1u) << directory;
        EXPECT_EQ(link.connects[0].password, "pw123");
        ASSERT_FALSE(prompts.messages().empty()) << directory;
        EXPECT_NE(prompts.messages().back().find("Enter.dat"), std::string::npos) << directory;
        if (directory) EXPECT_TRUE(fs::is_directory(enter / "x"));
        else EXPECT_EQ(readFile(enter), std::string("LQPH\x01"));
        session->disconnect();
    }
}

// A legacy record whose rewrite fails is still used, and the failure is told.
TEST_F(SessionTest, AFailedRewriteOfALegacyRecordIsReported) {
    EnterFile f;
    auto& r = f.record(0);
    r.kind = EnterFile::Record::Kind::Legacy;
    // Three inverted bytes of "old", ended by 0xFF as in the earlier legacy test.
    for (std::size_t i = 0; i < 3; ++i) r.legacy[i] = static_cast<std::uint8_t>(~"old"[i]);
    r.legacy[3] = 0xFF;
    ASSERT_EQ(f.save(home.file("Enter.dat")), "");
    const auto before = readFile(home.file("Enter.dat"));
    {
        // While writes fail, load still returns the legacy password but reports an error naming
        // Enter.dat. After the scope ends the file is byte-for-byte unchanged, and a second load
        // succeeds with no error.
        test::WritesFail writesFail;
        EXPECT_EQ(password.load(), "old");
        EXPECT_NE(password.error().find("Enter.dat"), std::string::npos);
    }
    EXPECT_EQ(readFile(home.file("Enter.dat")), before);
    EXPECT_EQ(password.load(), "old");
    EXPECT_EQ(password.error(), "");
}

TEST_F(SessionTest, DeferredRequestGoesInsteadOfTheInitialData) {
    // A 19-byte request filled with 0x22 is queued before connecting. After login it is the only
    // message sent, in place of the initial-data requests.
    session->deferRequest(Bytes(19, 0x22), 0);
    session->connect();
    link.loggedIn();
    ASSERT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(link.sent[0].second[0], 0x22);
}

}  // namespace
}  // namespace lq
