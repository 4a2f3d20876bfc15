/*
 * Logs every account of a group in, after checking that the typed account and password are the
 * group file's first account. start() reads the group file and gives each account a fresh account
 * number. It builds one transport per account through the factory and only then starts them all.
 * The transports report through callbacks holding a pointer to their Member, which its unique_ptr
 * keeps at one address as m_members grows. loggedIn() marks each member and stamps the group
 * number on its store account, and onComplete fires once every member is in.
 */
#include "trading/group_login.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>

#include "platform/gbk.h"
#include "platform/quote_link_login.h"
#include "trading/group_file.h"

namespace lq {

GroupLogin::GroupLogin(TradeConfig& config, TradeManager& store, std::filesystem::path home, Des::Key key,
                       TransportFactory factory)
    : m_config(config), m_store(store), m_home(std::move(home)), m_key(key), m_factory(std::move(factory)) {}

GroupLogin::~GroupLogin() { logout(); }

std::string GroupLogin::start(GroupLoginRequest request) {
    const std::string failed = gbk("组登录失败!");
    // Every early return goes through here, so the typed password is wiped on each failure path.
    auto fail = [&](std::string why) {
        wipeSecret(request.password);
        m_reason = std::move(why);
        return failed;
    };
    const auto& servers = m_config.servers();
    if (request.serverIndex < 0 || static_cast<std::size_t>(request.serverIndex) >= servers.size())
        return fail(gbk("未选择主站, 无法登录!"));
    std::string error;
    auto content = readGroupFile(groupFolder(m_home), request.group, m_key, static_cast<int>(m_config.brokers().size()),
                                 static_cast<int>(servers.size()), &error);
    if (!content) return fail(error);
    const GroupFileAccount& lead = content->accounts.front();
    // Sizes are compared first because sodium_memcmp compares a fixed length and reads both
    // buffers that far.
    const bool same = lead.accountId == request.accountId && lead.password.size() == request.password.size() &&
                      sodium_memcmp(lead.password.data(), request.password.data(), lead.password.size()) == 0;
    if (!same) return fail("the account typed is not the lead account of group " + std::to_string(request.group));
    wipeSecret(request.password);

    m_group = request.group;
    const int leadServer = lead.serverIndex;
    // Every account of the group is made before the first one is in the store: each takes a number
    // of its own here, past those the store holds (else they would all take the same free one and
    // mix their orders and positions).
    std::int16_t nextNumber = 0;
    // Numbers start past the highest the store holds: with 3 and 7 in the store the members take
    // 8, 9 and so on.
    for (const AccountRecord& known : m_store.accounts()) {
        const std::int16_t n = known.identity.accountNumber;
        nextNumber = std::max(nextNumber, n);
    }
    for (GroupFileAccount& a : content->accounts) {
        // The lead's server stands for the server chosen in the dialog.
        const int serverIndex = a.serverIndex == leadServer ? request.serverIndex : a.serverIndex;
        const TradeServerEntry& server = servers[static_cast<std::size_t>(serverIndex)];
        // An account whose server belongs to another broker type is skipped without taking a
        // number.
        if (server.type != a.brokerKey) {
            if (onProgress) onProgress(a.accountId + gbk(": 主站与经纪商不符, 跳过"));
            continue;
        }
        const bool already = isLoggedIn ? isLoggedIn(a.brokerKey, a.accountId)
                                        : m_store.findAccount(static_cast<std::uint8_t>(a.brokerKey), a.accountId).has_value();
        if (already) {
            if (onProgress) onProgress(a.accountId + ": " + gbk("禁止重复登录!"));
            continue;
        }
        TradeLogin login;
        login.brokerKey = a.brokerKey;
        login.brokerName = m_config.brokers()[static_cast<std::size_t>(a.brokerKey)].name;
        login.broker = m_config.brokers()[static_cast<std::size_t>(a.brokerKey)].entry;
        login.transport = login.broker.isCtp() ? Transport::Ctp : Transport::Gateway;
        login.server = server;
        if (login.transport == Transport::Ctp)
            login.addresses = m_config.frontAddresses(fieldText(server.name));
        else
            login.addresses.push_back(std::string(fieldText(server.address)) + ":" + std::to_string(server.port));
        login.accountId = a.accountId;
        login.password = a.password;  // the transport wipes its copy once the login is sent
        login.builtIns = m_config.builtIns();
        login.home = m_home;
        // The number is taken before the transport is made, so a member whose transport fails
        // still uses one up.
        login.accountNumber = ++nextNumber;
        auto member = std::make_unique<Member>();
        member->accountId = a.accountId;
        member->brokerKey = a.brokerKey;
        member->weight = a.weight;
        Member* m = member.get();
        AccountTransportEvents events;
        events.progress = [this, m](std::string_view text) {
            if (onProgress) onProgress(m->accountId + ": " + std::string(text));
        };
        events.loggedIn = [this, m](bool ok, std::string_view why) { loggedIn(*m, ok, why); };
        // Each settlement statement the transport reports is confirmed at once.
        events.statement = [m](std::string_view) {
            if (m->transport) m->transport->confirmStatement();
        };
        std::string why;
        member->transport = m_factory(login, std::move(events), &why);
        wipeSecret(login.password);
        if (!member->transport) {
            if (onProgress) onProgress(a.accountId + ": " + why);
            continue;
        }
        m_members.push_back(std::move(member));
    }
    if (m_members.empty()) return fail("no account of group " + std::to_string(request.group) + " could be started");
    if (onProgress) onProgress(gbk("正在登录, 请等待..."));
    // Transports start only after all are built. A login finishing earlier would see a partial
    // m_members, and complete() could report the group done with accounts still missing.
    for (auto& m : m_members) m->transport->start();
    return {};
}

void GroupLogin::loggedIn(Member& m, bool ok, std::string_view why) {
    if (!ok) {
        // A failed member stays Failed, so complete() is false and onComplete does not fire while
        // it is among the members.
        m.state = Member::State::Failed;
        if (onProgress) onProgress(m.accountId + " " + gbk("交易登录失败") + (why.empty() ? "" : " " + std::string(why)));
        return;
    }
    m.state = Member::State::LoggedIn;
    const std::int32_t index = m.transport->accountIndex();
    m_store.updateAccount(index, [&](AccountRecord& a) { a.groupNumber = static_cast<std::int16_t>(m_group); });
    // m_reported keeps the success line to one report even if loggedIn runs again.
    if (complete() && !m_reported) {
        m_reported = true;
        char buf[96];
        // The message is formatted into a fixed buffer, and snprintf cuts anything past 95 bytes.
        std::snprintf(buf, sizeof buf, gbk("组交易登录全部成功(共%d个帐户)").c_str(), static_cast<int>(m_members.size()));
        if (onComplete) onComplete(buf);
    }
}

bool GroupLogin::complete() const {
    // No members is not complete, so a group that started nothing reports nothing.
    if (m_members.empty()) return false;
    for (const auto& m : m_members)
        if (m->state != Member::State::LoggedIn) return false;
    return true;
}

void GroupLogin::logout() {
    // Each transport is stopped before clear() destroys the Member its callbacks point to.
    for (auto& m : m_members)
        if (m->transport) m->transport->stop();
    m_members.clear();
}

}  // namespace lq
