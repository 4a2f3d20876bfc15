#pragma once
// What the luqiao-cli commands that log in to a quote server share: prompts and session windows
// that never ask (the password comes from $LUQIAO_PASSWORD or the remembered one) and end the
// command with the session's own text, and the lookup of an instrument by the code a user types.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/market_data.h"
#include "platform/asio_quote_transport.h"
#include "platform/credentials.h"
#include "platform/eventloop.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/prompts.h"
#include "quotelink/market_frame.h"
#include "quotelink/quote_session.h"

#include <memory>

namespace lq::cli {

// Failures end the command with the session's own text.
struct CliPrompts : Prompts {
    std::optional<std::string> failure;
    void message(std::string_view text, std::string_view, Icon icon) override;
    bool yesNo(std::string_view text, std::string_view) override;
    std::optional<std::string> input(std::string_view, std::string_view, bool, std::string_view) override;
};

struct CliSessionUi : SessionUi {
    explicit CliSessionUi(std::string commandName) : command(std::move(commandName)) {}
    std::string command;
    std::string user;
    std::optional<std::string> password;
    std::optional<std::string> blocked;  // progress text that stops the login (version too old)
    std::optional<LoginAnswer> askLogin(const LoginRequest& r) override;
    void showProgress(const std::string& text) override;
    void setProgressStatus(const std::string&) override {}
    void setProgressFraction(double) override {}
    void closeProgress() override {}
    bool hasProgress() const override { return false; }
    void showServerMessage(const std::string& text) override;
    void newerVersionAvailable(std::uint32_t latest) override;
};

// The windowless terminal a logging-in command runs: loop, transport, session windows that never
// ask, and the market frame. System messages (a broken local file, say) become lines on stderr.
struct CliTerminal {
    CliTerminal(const Installation& home, std::string commandName);
    // Nothing (with *error) when the transport cannot start or no password is at hand.
    static std::unique_ptr<CliTerminal> open(const Installation& home, std::string commandName,
                                             const std::string& user, std::string* error);

    // What the market-data core tells the views: a build that ran out of memory ends the command
    // with its text (printed on standard error, exit code 1) like any session failure.
    struct CoreEvents : MarketDataListener {
        CliPrompts* prompts = nullptr;
        void fatal(std::string_view text) override;
    };

    PlainEventLoop loop;
    Profile profile;
    AsioQuoteTransport transport;
    std::optional<CredentialStore> credentials;
    CliPrompts prompts;
    CliSessionUi ui;
    RecordingMessageWindows windows;
    SystemMessages messages;
    CoreEvents coreEvents;
    std::unique_ptr<MarketFrame> frame;
    bool loaded() const { return frame->market().stocks().loaded() && frame->market().futures().count() > 0; }
};

// An instrument by exchange ID (cu2405, IF2403) or instrument code (600000, 117405).
std::optional<InstrumentRef> findInstrument(const MarketData& md, const std::string& code);
// Every listed futures contract of a product ("cu" for cu2405, cu2406 …; letters compared without
// regard to case), nearest month first. Options and combinations of the product are not included.
std::vector<InstrumentRef> findProductContracts(const MarketData& md, const std::string& product);

}  // namespace lq::cli
