// The catalogue and headers a new installation starts with. Alignment codes: 0 left, 1 centre,
// 2 right. Value-format low nibble: 0 whole number (or the instrument's decimals for prices),
// 1 two decimals, 2 a ratio shown as a percentage, 3 three decimals.
#include "quotes/column_catalogue.h"
#include "quotes/header_store.h"

#include <cstdio>

#include "platform/gbk.h"

namespace lq {
namespace {

// One catalogue row as defaultTblColCfg writes it. text packs the alignment into the low byte and
// the flags into the high byte, the same split parseEntry makes.
struct DefaultColumn {
    const char* title;  // UTF-8
    int type;
    int format;
    int scope;
    int text;
    int width;
};

// Position in this list = catalogue index; 40 is the code column, 64 the natural order.
constexpr DefaultColumn kColumns[] = {
    {"名称", 0, 0x00, 0x00, 0x000, 72},      {"时间", 1, 0x00, 0x00, 0x001, 48},
    {"外盘", 2, 0x00, 0x80, 0x002, 64},      {"内盘", 3, 0x00, 0x80, 0x002, 64},
    {"现手", 4, 0x00, 0x00, 0x002, 56},      {"开盘", 5, 0x10, 0x00, 0x002, 64},
    {"最高", 6, 0x10, 0x00, 0x002, 64},      {"最低", 7, 0x10, 0x00, 0x002, 64},
    {"最新", 8, 0x10, 0x00, 0x002, 64},      {"总手", 9, 0x00, 0x00, 0x002, 72},
    {"金额(万)", 10, 0x00, 0x00, 0x002, 72}, {"买价", 11, 0x10, 0x00, 0x002, 64},
    {"买量", 12, 0x00, 0x00, 0x002, 56},     {"卖价", 17, 0x10, 0x00, 0x002, 64},
    {"卖量", 18, 0x00, 0x00, 0x002, 56},     {"涨停", 198, 0x10, 0x01, 0x002, 64},
    {"跌停", 197, 0x10, 0x01, 0x002, 64},    {"持仓", 23, 0x00, 0x01, 0x002, 72},
    {"日增仓", 252, 0x00, 0x01, 0x002, 64},  {"涨跌", 254, 0x10, 0x00, 0x002, 64},
    {"涨幅", 253, 0x02, 0x00, 0x002, 64},    {"震幅", 242, 0x02, 0x00, 0x002, 64},
    {"均价", 246, 0x10, 0x00, 0x002, 64},    {"量差", 248, 0x00, 0x00, 0x002, 64},
    {"委比", 249, 0x02, 0x00, 0x002, 64},    {"开仓", 251, 0x00, 0x01, 0x002, 64},
    {"平仓", 250, 0x00, 0x01, 0x002, 64},    {"量比", 247, 0x01, 0x80, 0x002, 56},
    {"昨收", 32, 0x10, 0x00, 0x002, 64},     {"结算价", 26, 0x10, 0x01, 0x002, 64},
    {"合约ID", 199, 0x00, 0x00, 0x000, 96},  {"昨持仓", 24, 0x00, 0x01, 0x002, 72},
    {"大卖比%", 187, 0x00, 0x80, 0x002, 64}, {"大买比%", 188, 0x00, 0x80, 0x002, 64},
    {"大单差", 189, 0x00, 0x80, 0x002, 64},  {"大单换手", 190, 0x00, 0x80, 0x002, 64},
    {"大卖额", 191, 0x00, 0x80, 0x002, 64},  {"大卖量", 192, 0x00, 0x80, 0x002, 64},
    {"大买额", 193, 0x00, 0x80, 0x002, 64},  {"大买量", 194, 0x00, 0x80, 0x002, 64},
    {"代码", 199, 0x00, 0x00, 0x000, 96},    {"大单量", 195, 0x00, 0x80, 0x002, 64},
    {"大单笔数", 196, 0x00, 0x80, 0x002, 88}, {"总股本", 200, 0x00, 0x80, 0x002, 80},
    {"流通股", 201, 0x00, 0x80, 0x002, 80},  {"每股收益", 202, 0x00, 0x80, 0x002, 72},
    {"每股净资", 203, 0x00, 0x80, 0x002, 64}, {"每股公积", 204, 0x00, 0x80, 0x002, 64},
    {"每股未分", 205, 0x00, 0x80, 0x002, 64}, {"净资收益", 206, 0x00, 0x80, 0x002, 64},
    {"市盈率", 207, 0x00, 0x80, 0x002, 64},  {"市净率", 208, 0x00, 0x80, 0x002, 64},
    {"换手率", 209, 0x00, 0x80, 0x002, 64},  {"平盘家数", 243, 0x00, 0x80, 0x002, 64},
    {"上涨家数", 244, 0x00, 0x80, 0x002, 64}, {"下跌家数", 245, 0x00, 0x80, 0x002, 64},
    {"涨停价", 19, 0x10, 0x01, 0x002, 64},   {"跌停价", 21, 0x10, 0x01, 0x002, 64},
    {"买二量", 14, 0x00, 0x00, 0x002, 56},   {"卖二量", 20, 0x00, 0x00, 0x002, 56},
    {"买三量", 16, 0x00, 0x00, 0x002, 56},   {"卖三量", 22, 0x00, 0x00, 0x002, 56},
    {"期外盘", 2, 0x00, 0x01, 0x002, 64},    {"期内盘", 3, 0x00, 0x01, 0x002, 64},
    {"序号", 255, 0x00, 0x00, 0x002, 40},
};
// Guarantees the list ends exactly at catalogue index 64, the row-number entry. The code column is
// recognised by its index 40, not by its type, since indices 30 and 40 share type 199.
static_assert(std::size(kColumns) == kNaturalOrder + 1);

}  // namespace

// Builds the file text in GBK with CRLF line ends: the title, "=", then the seven numbers. Hex
// fields are printed without 0x, which the base-16 parser accepts. Example: the entry at index 8
// prints "=8 8 10 0 2 64 0". extra is always written as 0, which reads back as −1.
std::string defaultTblColCfg() {
    std::string out = "; luqiao quote-table columns: index type format(hex) scope(hex) text(hex) width extra(hex)\r\n[";
    out += gbk("报价表列");
    out += "]\r\n";
    char buf[96];
    int index = 0;
    for (const auto& c : kColumns) {
        std::snprintf(buf, sizeof buf, "=%d %d %x %x %x %d 0\r\n", index++, c.type, c.format, c.scope, c.text, c.width);
        out += gbk(c.title);
        out += buf;
    }
    return out;
}

// Each pair is a GBK header name and a list of catalogue indices. The code column 40 is left out
// of every list, since tableColumns always puts it first. The index header's 53–55 are the
// unchanged, rising and falling counts.
std::vector<std::pair<std::string, std::string>> defaultHeaders() {
    // Numbers 0–4 are the system headers; pages pick them by kind (futures, stocks, indexes,
    // options, big deals).
    return {
        {gbk("期货"), "0 8 19 20 9 4 11 12 13 14 17 18 5 6 7 28 29 1 15 16"},
        {gbk("股票"), "0 8 19 20 9 10 4 11 13 5 6 7 28 22 27 2 3 1"},
        {gbk("指数"), "0 8 19 20 9 10 5 6 7 28 54 55 53 1"},
        {gbk("期权"), "0 8 19 20 9 17 18 11 12 13 14 29 1"},
        {gbk("大单"), "0 8 20 9 32 33 34 35 36 37 38 39 41 42"},
    };
}

// Holds the same list as the big-deal system header above: the big-deal figures at indices 32–42,
// with 40 skipped.
std::string defaultBigDealHeader() { return "0 8 20 9 32 33 34 35 36 37 38 39 41 42"; }

}  // namespace lq
