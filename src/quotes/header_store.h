#pragma once
// Headers ("抬头"): named column lists kept in wyClient.cfg, section "抬头", numbered in file order;
// numbers 0–4 are the system headers. The big-deal header is the key "大单抬头" of section "Setup"
// and cannot be changed from a table. Which header a page shows is kept in BlkAttr.cfg, section
// "BlkTitle" (page id = header number).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/profile.h"
#include "quotes/column_catalogue.h"

namespace lq {

constexpr int kSystemHeaders = 5;
constexpr int kMaxHeaderColumns = 64;
constexpr std::size_t kMaxHeaderName = 8;  // bytes of GBK
constexpr int kBigDealHeader = -2;         // the header number a big-deal table carries

struct Header {
    std::string name;  // GBK
    std::string value; // the column indices as written
};

enum class HeaderSave { Saved, SystemHeader, BigDealHeader, NoSuchHeader, Failed };

// Texts the header commands show (UTF-8).
namespace header_text {
constexpr std::string_view kSystemHeader = "用户不能修改系统抬头,请另存抬头。";
constexpr std::string_view kBigDeal = "用户不能改变大单抬头!";
constexpr std::string_view kTooManyColumns = "设置抬头增加字段出错";
constexpr std::string_view kNameExists = "本名字已存在，\n请换一个抬头名。";
constexpr std::string_view kAddHeader = "要添加新抬头吗?";
constexpr std::string_view kWillBeDeleted = "将被删除!";
constexpr std::string_view kChanged = "原抬头设定已经改变。\n保存吗?";
}  // namespace header_text

// Splits a column list at blanks, commas, tabs and line ends; keeps the indices the catalogue has.
std::vector<int> parseColumnList(std::string_view text, const ColumnCatalogue& catalogue);
// The columns of a table showing this list: the code column first, then the list's columns.
std::vector<int> tableColumns(std::string_view list, const ColumnCatalogue& catalogue);
// The text written for a table's columns (the code column is implied and left out).
std::string columnListText(const std::vector<int>& columns);

// Defaults of a new installation.
std::vector<std::pair<std::string, std::string>> defaultHeaders();
std::string defaultBigDealHeader();

class HeaderStore {
public:
    explicit HeaderStore(std::filesystem::path wyClientCfg);

    // Reads the section again (the header dialog does so when it opens).
    void reload();
    const std::vector<Header>& headers() const { return m_headers; }
    int count() const { return static_cast<int>(m_headers.size()); }
    const Header* header(int number) const;
    std::optional<int> find(std::string_view gbkName) const;
    // The list text of a header number; out of range falls back to header 0; the big-deal
    // number gives the big-deal header.
    std::string listOf(int number) const;
    std::string bigDealList() const;

    // "保存抬头": system headers and the big-deal header are refused.
    HeaderSave save(int number, const std::vector<int>& columns);
    // "另存抬头" and "增加新抬头": a new header at the end; nothing (with the user's text in *error)
    // when the name is empty, too long or already there.
    std::optional<int> add(std::string_view gbkName, const std::vector<int>& columns, std::string* error);
    // "删除抬头": system headers stay.
    bool remove(int number, std::string* error);

private:
    Profile m_file;
    std::vector<Header> m_headers;
};

// Page id → header number, from BlkAttr.cfg "BlkTitle", kept in memory as pairs.
class PageHeaders {
public:
    explicit PageHeaders(std::filesystem::path blkAttrCfg);
    void load();
    // The page's header, or `fallback` for a page without a key.
    int headerOf(std::int32_t pageId, int fallback) const;
    // Writes the page's key and updates (or appends) the pair. Empty on success, else why.
    std::string assign(std::int32_t pageId, int headerNumber);
    // "恢复缺省抬头": removes the key.
    std::string restoreDefault(std::int32_t pageId);
    const std::vector<std::pair<std::int32_t, std::int16_t>>& pairs() const { return m_pairs; }

private:
    Profile m_file;
    std::vector<std::pair<std::int32_t, std::int16_t>> m_pairs;
};

}  // namespace lq
