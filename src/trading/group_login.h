#pragma once
// The group login: the lead account typed in the login dialog opens its group file, and every
// account of the group logs in through a transport of its own. Progress arrives per account; when
// the last one is in, the group is complete. Passwords go from the file to the transports only.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "trading/account_transport.h"
#include "trading/des.h"
#include "trading/trade_config.h"

namespace lq {

struct GroupLoginRequest {
    int group = 0;            // "组号(0表示不使用组登录)", 1-99 here
    std::string accountId;    // typed in the dialog: must be the group's lead account
    std::string password;     // wiped once compared
    int serverIndex = -1;     // the server chosen in the dialog
};

class GroupLogin {
public:
    using TransportFactory = std::function<std::unique_ptr<AccountTransport>(const TradeLogin&, AccountTransportEvents,
                                                                             std::string* error)>;
    struct Member {
        std::string accountId;
        int brokerKey = 0;
        float weight = 0;
        enum class State { Pending, LoggedIn, Failed } state = State::Pending;
        std::unique_ptr<AccountTransport> transport;
    };

    GroupLogin(TradeConfig& config, TradeManager& store, std::filesystem::path home, Des::Key key, TransportFactory factory);
    ~GroupLogin();

    // Starts every account's login. Empty when at least one started (the progress window opens with
    // "正在登录, 请等待..."); else "组登录失败!" and nothing is logged in (reason() tells why).
    std::string start(GroupLoginRequest request);
    const std::string& reason() const { return m_reason; }

    // A line for the progress window or the message log (GBK).
    std::function<void(std::string_view line)> onProgress;
    // Every account of the group is logged in: "组交易登录全部成功(共%d个帐户)".
    std::function<void(std::string_view line)> onComplete;
    // Whether an account is logged in already ("禁止重复登录!"). Unset: whether the store holds it,
    // which stays so after a logout; a window that logs accounts out says which are still in.
    std::function<bool(int brokerKey, std::string_view accountId)> isLoggedIn;

    const std::vector<std::unique_ptr<Member>>& members() const { return m_members; }
    bool complete() const;
    // "组退出": logs every account of the group out.
    void logout();

private:
    void loggedIn(Member& m, bool ok, std::string_view reason);

    TradeConfig& m_config;
    TradeManager& m_store;
    std::filesystem::path m_home;
    Des::Key m_key;
    TransportFactory m_factory;
    int m_group = 0;
    std::string m_reason;
    std::vector<std::unique_ptr<Member>> m_members;
    bool m_reported = false;
};

}  // namespace lq
