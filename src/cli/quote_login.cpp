#include "cli/quote_login.h"

#include <iostream>

#include "platform/gbk.h"

namespace lq::cli {

void CliPrompts::message(std::string_view text, std::string_view, Icon icon) {
    if (icon == Icon::Error || icon == Icon::Warning) failure = std::string(text);
    else std::cerr << text << "\n";
}

bool CliPrompts::yesNo(std::string_view text, std::string_view) {
    failure = std::string(text);
    return false;
}

std::optional<std::string> CliPrompts::input(std::string_view, std::string_view, bool, std::string_view) {
    return std::nullopt;
}

std::optional<LoginAnswer> CliSessionUi::askLogin(const LoginRequest& r) {
    if (!password) return std::nullopt;
    return LoginAnswer{r.current, user.empty() ? r.user : user, *password, false};
}

void CliSessionUi::showProgress(const std::string& text) {
    if (text.rfind("版本太旧", 0) == 0) blocked = text;
}

void CliSessionUi::showServerMessage(const std::string& text) { std::cerr << "主站消息: " << text << "\n"; }

void CliSessionUi::newerVersionAvailable(std::uint32_t latest) {
    std::cerr << "luqiao-cli " << command << ": the server offers a newer client version (" << latest << ")\n";
}

std::optional<InstrumentRef> findInstrument(const MarketData& md, const std::string& code) {
    if (auto ref = md.findByExchangeId(code)) return ref;
    const std::string g = utf8ToGbk(code);
    for (const auto& rec : md.stocks().records()) {
        if (rec.key.codeText() == g) return md.find(rec.key);
    }
    for (int i = 0; i < md.futures().count(); ++i) {
        const QhCodeRec* rec = md.futures().code(i);
        if (rec && rec->key.codeText() == g) return md.find(rec->key);
    }
    return std::nullopt;
}

}  // namespace lq::cli
