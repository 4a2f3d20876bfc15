#include "cli/quote_login.h"

#include <iostream>

#include "platform/gbk.h"
#include "platform/proxy_settings.h"
#include "quotelink/remembered_password.h"

#include <cstdlib>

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

CliTerminal::CliTerminal(const Installation& home, std::string commandName)
    : profile(home.profilePath()),
      transport(loop),
      credentials(CredentialStore::open(CredentialStore::defaultKeyFile())),
      ui(std::move(commandName)),
      messages(windows) {
    windows.echo = [](const std::string& t) { std::cerr << t << "\n"; };
    frame = std::make_unique<MarketFrame>(MarketFrame::Ports{loop, transport, home, profile, prompts, ui, &messages,
                                                             credentials ? &*credentials : nullptr});
    coreEvents.prompts = &prompts;
    frame->viewListener = &coreEvents;
}

void CliTerminal::CoreEvents::fatal(std::string_view text) {
    if (!prompts->failure) prompts->failure = std::string(text);
}

std::unique_ptr<CliTerminal> CliTerminal::open(const Installation& home, std::string commandName,
                                               const std::string& user, std::string* error) {
    auto t = std::make_unique<CliTerminal>(home, std::move(commandName));
    if (!t->transport.init(home.profilePath())) {
        *error = "quote transport could not start";
        return nullptr;
    }
    // The proxy settings are read at start-up, as the terminal does; the transport takes them.
    std::string proxyWarning;
    setProcessProxy(loadProxySettings(t->profile, t->credentials ? &*t->credentials : nullptr, &proxyWarning));
    if (!proxyWarning.empty()) std::cerr << "luqiao-cli " << t->ui.command << ": " << proxyWarning << "\n";
    t->ui.user = utf8ToGbk(user);  // names travel as GBK
    // The command never asks: the password comes from the environment or the remembered one.
    // What is hashed is the password's GBK bytes, as the desktop sends them; the environment
    // holds UTF-8.
    if (const char* env = std::getenv("LUQIAO_PASSWORD")) {
        t->ui.password = utf8ToGbkExact(env);
        if (!t->ui.password) {
            *error = "LUQIAO_PASSWORD holds a character a password cannot have (not in GBK, or not UTF-8)";
            return nullptr;
        }
    }
    else if (t->credentials) t->ui.password = RememberedPassword(home.file("Enter.dat"), &*t->credentials).load();
    if (!t->ui.password) {
        *error = "no password: set LUQIAO_PASSWORD or remember one in the terminal";
        return nullptr;
    }
    return t;
}

}  // namespace lq::cli
