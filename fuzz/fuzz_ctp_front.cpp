// The CTP front protocol on outside bytes, for both ends: the frame reader over a stream cut at any
// point, every decoded message re-encoded and decoded again to the same bytes, and each message a
// terminal may receive handed to a CTP session over a trade store (its callbacks on any row), and
// a name server's front address read as the API reads it.
//
// Input: the first byte picks the chunk size the stream is fed in; the rest is the stream.
#include <cstddef>
#include <cstdint>

#include "platform/eventloop.h"
#include "trading/ctp_front_address.h"
#include "trading/ctp_front_protocol.h"
#include "trading/ctp_session.h"

namespace {

using namespace lq;

// A CtpApi that accepts every request and sends nothing anywhere.
class NullApi : public CtpApi {
public:
    void RegisterSpi(CtpSpi*) override {}
    void RegisterFront(const std::string&) override {}
    void RegisterFensUserInfo(const CtpFensUserInfoField&) override {}
    void RegisterNameServer(const std::string&) override {}
    void SubscribePrivateTopic(CtpResumeType) override {}
    void SubscribePublicTopic(CtpResumeType) override {}
    void Init() override {}
    bool Release() override { return true; }
    std::string GetTradingDay() const override { return "20261214"; }
    int ReqAuthenticate(const CtpReqAuthenticateField&, int) override { return 0; }
    int ReqUserLogin(const CtpReqUserLoginField&, int) override { return 0; }
    int ReqSettlementInfoConfirm(const CtpSettlementInfoConfirmField&, int) override { return 0; }
    int ReqQrySettlementInfo(const CtpQrySettlementInfoField&, int) override { return 0; }
    int ReqQryInvestor(const CtpQryInvestorField&, int) override { return 0; }
    int ReqQryTradingCode(const CtpQryInvestorField&, int) override { return 0; }
    int ReqQryTradingAccount(const CtpQryInvestorField&, int) override { return 0; }
    int ReqQryInvestorPosition(const CtpQryInvestorField&, int) override { return 0; }
    int ReqQryOrder(const CtpQryInvestorField&, int) override { return 0; }
    int ReqQryTrade(const CtpQryInvestorField&, int) override { return 0; }
    int ReqQryInstrumentMarginRate(const CtpQryInstrumentMarginRateField&, int) override { return 0; }
    int ReqQryNotice(const CtpQryInvestorField&, int) override { return 0; }
    int ReqQryTradingNotice(const CtpQryInvestorField&, int) override { return 0; }
    int ReqOrderInsert(const CtpInputOrderField&, int) override { return 0; }
    int ReqOrderAction(const CtpInputOrderActionField&, int) override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t chunk = 1 + data[0] % 64;
    ++data;
    --size;

    ManualEventLoop ui;
    TradeManager store;
    CtpSessionConfig config;
    config.brokerId = "9999";
    config.accountId = "A1";
    config.instruments = [](std::uint8_t, std::string_view id) -> std::optional<CtpInstrument> {
        if (id.empty() || id.size() > 30) return std::nullopt;
        CtpInstrument i;
        i.ref.key = InstrumentKey::make('0', id.substr(0, 6));
        i.ref.index = 1;
        i.multiplier = 10;
        return i;
    };
    auto session = CtpSession::create(config, store, ui, {}, [](const std::filesystem::path&) {
        return std::make_unique<NullApi>();
    });

    CtpFrameReader reader;
    for (std::size_t at = 0; at < size; at += chunk) {
        reader.feed(ByteView(data + at, std::min(chunk, size - at)));
        while (auto m = reader.next()) {
            const Bytes again = encodeCtpMessage(*m);
            CtpFrameReader second;
            second.feed(again);
            const auto back = second.next();
            if (!back || encodeCtpMessage(*back) != again) __builtin_trap();
            if (ctpSentByFront(m->type)) ctpDispatch(*session, *m);  // the terminal's side
            // A name server's answer: the front address the API would connect to.
            if (const auto* named = std::get_if<CtpFrontAddressField>(&m->body)) (void)parseCtpFrontAddress(named->FrontAddress);
            // The front's side decodes the requests through the same reader; what it does with
            // them needs the broker and is covered by the end-to-end tests.
        }
        if (reader.failed()) break;
    }
    ui.runPending();
    session->stop();
    return 0;
}
