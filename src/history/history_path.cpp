/*
 * Works out where local history files live. DataRoots holds the stock and futures roots and
 * records, when built, whether each is a directory; fromProfile reads them from the profile.
 * historyFilePath picks a folder and extension by period and a subfolder by market, then resolves
 * them with the name from historyFileName under the matching root.
 */
#include "history/history_path.h"

#include "core/market.h"
#include "history/period.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace lq {

DataRoots::DataRoots(std::filesystem::path stockRoot, std::filesystem::path futuresRoot)
    : m_stock(std::move(stockRoot)), m_futures(std::move(futuresRoot)) {
    // With an error code, a missing or unreadable root reads as false instead of throwing.
    std::error_code ec;
    m_stockExists = std::filesystem::is_directory(m_stock, ec);
    m_futuresExists = std::filesystem::is_directory(m_futures, ec);
}

namespace {
std::filesystem::path rootOf(const Installation& home, const std::string& value) {
    // An empty value means the installation root, and a value starting with '/' is taken as it
    // stands.
    if (value.empty()) return home.root();
    if (value[0] == '/') return value;
    std::string_view rel = value;
    // A leading ".\" or "./" is stripped before the rest is resolved inside the installation.
    if (rel.size() >= 2 && rel[0] == '.' && (rel[1] == '\\' || rel[1] == '/')) rel.remove_prefix(2);
    // A drive-letter path of the old platform names nothing here; ".." is refused.
    return home.resolve(rel).value_or(home.root() / ".unusable-data-root");
}
}  // namespace

DataRoots DataRoots::fromProfile(const Installation& home, const Profile& profile) {
    const std::string stock = profile.getString("System", "DataDir", ".\\");
    // The futures root defaults to the stock value read just above.
    const std::string futures = profile.getString("System", "QhDataDir", stock);
    return DataRoots(rootOf(home, stock), rootOf(home, futures));
}

std::optional<std::string> historyFileName(const InstrumentKey& key, std::uint8_t classByte, int continuous) {
    std::array<char, 6> c = key.code;
    // Only futures codes of a class with bit 0x02 set are rewritten.
    if (!isStockMarket(key.market) && (classByte & 0x02)) {
        if (continuous > 0) {
            // Continuous numbers 1–10 replace characters 3–5 with 'A', '0' and the number less
            // one, so 3 gives "A02"; larger numbers name no file.
            if (continuous > 10) return std::nullopt;
            c[3] = 'A';
            c[4] = '0';
            c[5] = static_cast<char>('0' + continuous - 1);
        } else {
            // One file per contract month across years: the year digit is dropped, except for the
            // products whose odd and even years are different contracts.
            const std::string_view product(c.data(), 3);
            const bool oddYear = c[3] >= '0' && c[3] <= '9' && ((c[3] - '0') & 1);
            const bool split = product == "322" || product == "282" || product == "186" || product == "741";
            // The year digit becomes '1' only for odd years of the listed products and '0'
            // otherwise; a zero character is left untouched.
            if (c[3] != 0) c[3] = (oddYear && split) ? '1' : '0';
        }
    }
    std::string name(c.data(), fieldLength(c.data(), c.size()));
    // A name that isSafeFileName refuses gives nothing.
    if (!isSafeFileName(name)) return std::nullopt;
    return name;
}

std::optional<std::filesystem::path> historyFilePath(const DataRoots& roots, const InstrumentKey& key, int periodCode,
                                                     std::uint8_t classByte, int continuous, std::string* why) {
    std::string folder, ext;
    if (isIntradayPeriod(periodCode)) {
        folder = "min\\";
        ext = ".nmn";
    } else if (periodCode == period::kDay) {
        folder = "day\\";
        ext = ".day";
    } else if (periodCode == period::kWeek) {
        folder = "week\\";
        ext = ".wek";
    } else if (periodCode == period::kMonth) {
        folder = "month\\";
        ext = ".mnt";
    } else {
        return std::nullopt;
    }
    std::string market;
    std::filesystem::path root;
    if (!isStockMarket(key.market)) {
        root = roots.futuresRoot();
        // Futures markets up to 0x3F use QhChn; above that, Hong Kong markets use Hk and the rest
        // Qh.
        market = key.market <= 0x3F ? "QhChn\\" : (isHongKongMarket(key.market) ? "Hk\\" : "Qh\\");
    } else if ((key.market & 0xF0) == 0x10) {
        root = roots.stockRoot();
        market = "shase\\";
    } else if ((key.market & 0xF0) == 0x20) {
        root = roots.stockRoot();
        market = "sznse\\";
    } else {
        if (why) *why = "market " + describe(key) + " has no local data folder";
        return std::nullopt;
    }
    const auto name = historyFileName(key, classByte, continuous);
    if (!name) {
        if (why) *why = "instrument code of " + describe(key) + " cannot name a file";
        return std::nullopt;
    }
    // A Shanghai day file, for example, resolves to data\shase\day\<name>.day under the stock
    // root.
    return Installation(root).resolve("data\\" + market + folder + *name + ext);
}

}  // namespace lq
