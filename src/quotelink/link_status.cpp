/*
 * Keeps the link's state, the time it connected and the time of the last push, and derives from
 * them the quiet time, the alarm and the three status texts; every query takes the current time as
 * an argument.
 */
#include "quotelink/link_status.h"

#include <algorithm>

#include "platform/chinatime.h"

namespace lq {

LinkStatus::LinkStatus(std::int64_t quietLimit) : m_quietLimit(quietLimit) {}

void LinkStatus::setState(LinkState state, std::int64_t now) {
    // Only a change into Connected restarts the count, so setting Connected again keeps the
    // earlier start.
    if (state == LinkState::Connected && m_state != LinkState::Connected) m_connectedAt = now;
    m_state = state;
}

std::int64_t LinkStatus::quietSeconds(std::int64_t now) const {
    if (m_state != LinkState::Connected) return 0;
    // A push from before this connection says nothing about this one.
    const std::int64_t since = std::max(m_connectedAt, m_lastPush);
    // Example: connected at 100, last push at 40, now 130 gives 30; the max with 0 covers a now
    // earlier than both.
    return std::max<std::int64_t>(0, now - since);
}

bool LinkStatus::alarm(std::int64_t now) const {
    return m_state != LinkState::Connected || quietSeconds(now) > m_quietLimit;
}

std::string LinkStatus::clockText(std::int64_t now) { return "北京时间 " + formatTime(now); }

std::string LinkStatus::linkText(std::int64_t now) const {
    const std::string name = m_server.empty() ? std::string("行情主站") : m_server;
    switch (m_state) {
        case LinkState::Disconnected: return "已断开 " + name;
        case LinkState::Connecting: return "正在连接 " + name;
        case LinkState::Reconnecting: return "正在重连 " + name;
        case LinkState::Connected: break;
    }
    // Reached only while connected.
    if (const std::int64_t quiet = quietSeconds(now); quiet > m_quietLimit)
        return name + " 推送中断 " + std::to_string(quiet) + "秒";
    return "已连接 " + name;
}

std::string LinkStatus::lastPushText() const {
    return "最后推送 " + (m_lastPush > 0 ? formatTime(m_lastPush) : std::string("--"));
}

}  // namespace lq
