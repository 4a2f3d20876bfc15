/*
 * reload() reads the quote server list and the partner pairs from the profile into vectors. The
 * current server, the user and the password setting are read and written straight through the
 * profile on each call.
 */
#include "quotelink/server_list.h"

#include <cstdio>

#include "platform/gbk.h"
#include "platform/profile.h"

namespace lq {

const std::string& ServerList::section() {
    static const std::string s = gbk("行情主站");
    return s;
}

void ServerList::reload() {
    const std::string& s = section();
    m_servers.clear();
    const long long count = m_profile.getInt(s, gbk("可选站数"), 0);
    // Both loops stop at 1000 entries, whatever count the profile states.
    for (long long i = 0; i < count && i < 1000; ++i) {
        const std::string n = std::to_string(i);
        m_servers.push_back({m_profile.getString(s, "Name" + n), m_profile.getString(s, "Address" + n),
                             static_cast<int>(m_profile.getInt(s, "Port" + n, 0))});
    }
    // Partners are reset to −1 on each reload, sized to the servers just read.
    m_partners.assign(m_servers.size(), -1);
    const long long pairs = m_profile.getInt("SvrRelate", "RelateCnt", 0);
    for (long long k = 0; k < pairs && k < 1000; ++k) {
        const std::string v = m_profile.getString("SvrRelate", std::to_string(k));
        unsigned a = 0, b = 0;
        // Each pair is two unsigned numbers; for example, "0 2" links servers 0 and 2. Unreadable
        // or out-of-range pairs are skipped, and a later pair that names the same server
        // overwrites its partner.
        if (std::sscanf(v.c_str(), "%u%u", &a, &b) != 2) continue;
        if (a >= m_servers.size() || b >= m_servers.size()) continue;
        m_partners[a] = static_cast<std::int16_t>(b);
        m_partners[b] = static_cast<std::int16_t>(a);
    }
}

int ServerList::current() const { return static_cast<int>(m_profile.getInt(section(), gbk("当前站"), -1)); }
void ServerList::setCurrent(int index) { m_profile.setInt(section(), gbk("当前站"), index); }
std::string ServerList::user() const { return m_profile.getString(section(), "UID"); }
void ServerList::setUser(const std::string& user) { m_profile.setString(section(), "UID", user); }
bool ServerList::manualPassword() const { return m_profile.getInt(section(), "ManualPwd", 1) != 0; }

int ServerList::partner(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_partners.size()) return -1;
    return m_partners[static_cast<std::size_t>(index)];
}

}  // namespace lq
