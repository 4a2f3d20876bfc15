#pragma once
// The two halves of the quote-link login as plain state machines, apart from sockets: the
// connection classes feed them the control frames and send what they give back.
// docs/quote-link-protocol.md describes the exchange.

#include <memory>
#include <optional>
#include <string>

#include "platform/quote_link_login.h"
#include "platform/quote_link_stream.h"

namespace lq {

class QuoteClientHandshake {
public:
    enum class Step {
        Continue,          // send what was produced and wait for the next frame
        Malformed,         // the frame does not decode
        BadSignature,      // the Challenge is not signed by the identity it names
        KeyChanged,        // the server's identity is not the pinned one
        WeakSettings,      // key-derivation settings below the floor or above the ceiling
        DerivationFailed,  // out of memory
        Tampered,          // the Welcome does not open the server's stream
    };

    // `pinned`: the identity this server had before; none on the first connection.
    QuoteClientHandshake(std::string user, std::uint32_t clientVersion, std::optional<QuoteKey32> pinned);

    const Bytes& hello() const { return m_hello; }
    // Checks the Challenge, derives the password's key and makes the Proof. Wipes the password.
    Step onChallenge(ByteView payload, std::string& password, Bytes& proof);
    // Opens the server's stream with the Welcome's header and confirmation.
    Step onWelcome(ByteView payload);

    const QuoteChallenge& challenge() const { return m_challenge; }
    // After onChallenge: seals what the terminal sends. After onWelcome: opens what the server sends.
    std::unique_ptr<QuoteStreamSealer> takeSealer() { return std::move(m_sealer); }
    std::unique_ptr<QuoteStreamOpener> takeOpener() { return std::move(m_opener); }

private:
    std::optional<QuoteKey32> m_pinned;
    QuoteKxKeys m_kx;
    Bytes m_hello;
    QuoteChallenge m_challenge;
    std::optional<QuoteSessionKeys> m_keys;
    std::unique_ptr<QuoteStreamSealer> m_sealer;
    std::unique_ptr<QuoteStreamOpener> m_opener;
};

class QuoteServerHandshake {
public:
    // What the server keeps of a user (or its decoy for a name it does not know).
    struct Entry {
        std::array<std::uint8_t, kQuoteSaltBytes> salt{};
        QuoteKdfParams kdf;
        QuotePublicKey publicKey{};
    };

    explicit QuoteServerHandshake(const QuoteServerIdentity& identity) : m_identity(identity) {}

    // Decodes the Hello; nullopt when it does not decode.
    std::optional<QuoteHello> onHello(ByteView payload);
    // The signed Challenge for the user of the Hello.
    Bytes challenge(std::uint32_t latest, std::uint32_t lowest, const Entry& entry);
    enum class Proof { Accepted, Malformed, Refused };
    // Checks the Proof; when accepted, `welcome` is the Welcome's payload and the streams are ready.
    Proof onProof(ByteView payload, Bytes& welcome);

    std::unique_ptr<QuoteStreamSealer> takeSealer() { return std::move(m_sealer); }
    std::unique_ptr<QuoteStreamOpener> takeOpener() { return std::move(m_opener); }

private:
    const QuoteServerIdentity& m_identity;
    QuoteKxKeys m_kx;
    Bytes m_hello;
    QuoteKey32 m_clientKx{};
    Bytes m_challenge;
    QuotePublicKey m_userKey{};
    std::unique_ptr<QuoteStreamSealer> m_sealer;
    std::unique_ptr<QuoteStreamOpener> m_opener;
};

}  // namespace lq
