/*
 * Parses a group import text line by line into a group number and a list of accounts. Each line
 * has its trailing CR dropped and is split into words by words(). number() accepts a word only
 * when the whole word is a valid number. A line starting with '#' sets the group, and any other
 * line is read as an account. Its broker key comes from the chosen server's type and its account
 * number from the numberFor callback.
 */
#include "trading/group_import.h"

#include <charconv>
#include <cmath>

#include "platform/gbk.h"

namespace lq {

namespace {

// Splits on runs of spaces, tabs and CRs, so a line of only those gives no words.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

template <class T>
bool number(std::string_view s, T& out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    // Rejects trailing text: "3x" converts the 3 but leaves the x unread, so it fails.
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

}  // namespace

std::optional<GroupImport> parseGroupImport(std::string_view text, const std::vector<TradeServerEntry>& servers,
                                            const AccountNumberFor& numberFor) {
    GroupImport out;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == ';') continue;
        if (line.size() > kMaxImportLine) {
            ++out.skippedLines;
            continue;
        }
        const auto w = words(line);
        // A line of blanks only is dropped without being counted as skipped.
        if (w.empty()) continue;
        if (line.front() == '#') {
            int g = 0;
            // The first word after '#' is not checked and the second is the group; a later valid
            // '#' line replaces an earlier one.
            if (w.size() >= 2 && number(w[1], g) && g >= 1 && g <= kMaxGroupNumber)
                out.group = g;
            else
                ++out.skippedLines;
            continue;
        }
        GroupFileAccount a;
        int server = -1;
        if (w.size() < 3 || !isValidAccountId(w[0]) || w[1].size() > 40 || !number(w[2], server) || server < 0 ||
            static_cast<std::size_t>(server) >= servers.size() || out.accounts.size() >= kMaxGroupAccounts) {
            ++out.skippedLines;
            continue;
        }
        float weight = 1;
        // A weight that is missing, unreadable, infinite or negative becomes 1 rather than
        // skipping the line, so "8001 secret 0 -2" gets weight 1.
        if (w.size() >= 4 && (!number(w[3], weight) || !std::isfinite(weight) || weight < 0)) weight = 1;
        a.accountId = std::string(w[0]);
        a.password = std::string(w[1]);
        a.serverIndex = server;
        a.brokerKey = servers[static_cast<std::size_t>(server)].type;
        a.tradingCodes = {'0', 0, 0, 0, 0};
        a.weight = weight;
        a.accountNumber = numberFor ? numberFor(a.brokerKey, a.accountId) : 0;
        out.accounts.push_back(std::move(a));
    }
    // Without a group or any account the skipped-line count is lost along with the rest.
    if (out.group == 0 || out.accounts.empty()) return std::nullopt;
    return out;
}

std::string groupImportSucceededText() {
    return gbk("\t建议组帐户信息文件存放在U盘, 小心保存。\r\n\r\n组帐户信息导入成功。\r\n\r\n"
               "请马上登录该组, 再覆盖保存。请马上就做!!!");
}

std::string groupImportFailedText() { return gbk("原始组帐户信息文件有误, 组帐户信息导入失败!"); }

}  // namespace lq
