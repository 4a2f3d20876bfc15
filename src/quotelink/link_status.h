#pragma once
// What the status bar says about the quote link: the China-time clock, the link's state with the
// server's name, and when the last push arrived. A trader must see at a glance that prices have
// stopped moving: the link pane raises an alarm while the link is down or reconnecting, and when a
// connected link has brought no push for longer than the keep-alive interval. Headless, so that
// it can be driven by a fake clock; the window only paints the texts and the alarm colour.

#include <cstdint>
#include <string>

namespace lq {

// Connecting: a connection is being opened or logged in (the first, or one the user asked for).
enum class LinkState { Disconnected, Connecting, Reconnecting, Connected };

class LinkStatus {
public:
    // `quietLimit`: seconds without a push after which a connected link counts as stalled.
    explicit LinkStatus(std::int64_t quietLimit);

    // The server's name (UTF-8) as the profile calls it; empty while none was chosen.
    void setServer(std::string name) { m_server = std::move(name); }
    const std::string& server() const { return m_server; }
    // The link's state at `now`; becoming connected starts the quiet-time count afresh.
    void setState(LinkState state, std::int64_t now);
    LinkState state() const { return m_state; }
    // A push was applied at `now`.
    void pushArrived(std::int64_t now) { m_lastPush = now; }
    std::int64_t lastPush() const { return m_lastPush; }

    // Seconds the connected link has been quiet at `now` (0 unless connected).
    std::int64_t quietSeconds(std::int64_t now) const;
    // Whether the link pane warns: not connected, or quiet for longer than the limit.
    bool alarm(std::int64_t now) const;

    // "北京时间 hh:mm:ss"
    static std::string clockText(std::int64_t now);
    // "已连接 NAME", "正在连接 NAME", "正在重连 NAME", "已断开 NAME", or "NAME 推送中断 N秒" for a
    // stalled link.
    std::string linkText(std::int64_t now) const;
    // "最后推送 hh:mm:ss", "最后推送 --" before the first push.
    std::string lastPushText() const;

private:
    std::int64_t m_quietLimit;
    std::string m_server;
    LinkState m_state = LinkState::Disconnected;
    std::int64_t m_connectedAt = 0;
    std::int64_t m_lastPush = 0;
};

}  // namespace lq
