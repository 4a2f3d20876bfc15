#pragma once
// The quote servers of the profile (section "行情主站") and their partner table ("SvrRelate").

#include <cstdint>
#include <string>
#include <vector>

namespace lq {

class Profile;

struct QuoteServerInfo {
    std::string name;     // GBK
    std::string address;
    int port = 0;
};

class ServerList {
public:
    explicit ServerList(Profile& profile) : m_profile(profile) {}

    // Reads the servers and the partner table again.
    void reload();
    const std::vector<QuoteServerInfo>& servers() const { return m_servers; }
    int current() const;                 // "当前站", −1 = none
    void setCurrent(int index);
    std::string user() const;            // "UID"
    void setUser(const std::string& user);
    bool manualPassword() const;         // "ManualPwd", default 1
    // The partner of a server, −1 = none. Each valid pair of "SvrRelate" links both ways.
    int partner(int index) const;

    static const std::string& section();  // "行情主站" in GBK

private:
    Profile& m_profile;
    std::vector<QuoteServerInfo> m_servers;
    std::vector<std::int16_t> m_partners;
};

}  // namespace lq
