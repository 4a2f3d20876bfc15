#pragma once
// The CTP transport of an account: AccountTransport over a CtpSession. Order entry, the trade
// window and luqiao-cli see only AccountTransport.

#include <memory>

#include "platform/proxy_settings.h"
#include "trading/account_transport.h"
#include "trading/ctp_session.h"

namespace lq {

struct CtpTransportOptions {
    CtpInstrumentLookup instruments;     // instrument of an exchange instrument ID
    CtpSession::ApiFactory apiFactory;   // empty: the loopback API
    std::function<std::int64_t()> clock; // empty: the loop's clock
    bool clearFlow = false;              // "CTP流清空"
    bool groupMember = false;
    ProxySettings proxy;                 // the terminal's proxy; None: the fronts are reached directly
};

// The flow folder of an account: <home>/ctpflow/<account number>/.
std::filesystem::path ctpFlowFolder(const std::filesystem::path& home, int accountNumber);

// Null with `error` set when the login cannot be a CTP one (no front address, no account id).
std::unique_ptr<AccountTransport> makeCtpTransport(const TradeLogin& login, TradeManager& store, EventLoop& ui,
                                                   AccountTransportEvents events, CtpTransportOptions options,
                                                   std::string* error);

}  // namespace lq
