#pragma once
// The proof of the quote-link login: the password never leaves the terminal and the server keeps
// no password at all.
//
// The password and the user's salt give, through Argon2id, a 32-byte seed; the seed gives an
// Ed25519 key pair. The server stores the salt, the derivation limits and the public key; the
// client signs the server's fresh challenge with the secret key. A stolen users file therefore
// does not let anyone log in, and a recorded login cannot be replayed.
//
// The server proves its own long-term identity by signing its Challenge, which carries a fresh
// key-exchange key; both sides derive the keys of the two encrypted streams from the exchange.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/quote_link_frame.h"

namespace lq {

using QuotePublicKey = std::array<std::uint8_t, kQuotePublicKeyBytes>;

// Initialises libsodium once; false when the library cannot be used.
bool quoteCryptoReady();

// Key-derivation settings a terminal accepts from a server. The floor keeps a rogue server or a
// man in the middle from making guesses at a recorded proof cheap; the ceiling keeps a server from
// stalling the terminal or exhausting its memory.
inline constexpr std::uint32_t kQuoteKdfMinOps = 2;
inline constexpr std::uint32_t kQuoteKdfMinMem = 19u << 20;
inline constexpr std::uint32_t kQuoteKdfMaxOps = 8;
inline constexpr std::uint32_t kQuoteKdfMaxMem = 256u << 20;
bool quoteKdfAcceptable(const QuoteKdfParams& kdf);

// The server's long-term identity (Ed25519). Terminals pin the public key on first use.
struct QuoteServerIdentity {
    QuoteKey32 publicKey{};
    std::array<std::uint8_t, 64> secretKey{};
    ~QuoteServerIdentity();
    static QuoteServerIdentity fromSeed(const QuoteKey32& seed);
};

// A key-exchange key pair (X25519) made fresh for each connection.
struct QuoteKxKeys {
    QuoteKey32 publicKey{};
    QuoteKey32 secretKey{};
    QuoteKxKeys();  // a new random pair
    ~QuoteKxKeys();
    QuoteKxKeys(const QuoteKxKeys&) = delete;
    QuoteKxKeys& operator=(const QuoteKxKeys&) = delete;
};

// The two stream keys of a connection: rx opens what the peer sends, tx seals what we send.
struct QuoteSessionKeys {
    QuoteKey32 rx{};
    QuoteKey32 tx{};
    ~QuoteSessionKeys();
};
std::optional<QuoteSessionKeys> quoteClientSessionKeys(const QuoteKxKeys& client, const QuoteKey32& serverKx);
std::optional<QuoteSessionKeys> quoteServerSessionKeys(const QuoteKxKeys& server, const QuoteKey32& clientKx);

// What the server signs with its identity: a fixed label, the Hello as received and the Challenge
// up to its signature (versions, challenge, salt, settings, the server's exchange key and identity).
Bytes quoteServerTranscript(ByteView helloPayload, const QuoteChallenge& challenge);
void signQuoteChallenge(QuoteChallenge& challenge, ByteView helloPayload, const QuoteServerIdentity& identity);
bool verifyQuoteChallenge(const QuoteChallenge& challenge, ByteView helloPayload);

// What the terminal signs with the password's key: a fixed label, the Hello as sent and the whole
// Challenge as received. A proof is therefore bound to one login of one user against one server,
// with the salt and settings that server offered, and to both exchange keys.
Bytes quoteLoginTranscript(ByteView helloPayload, ByteView challengePayload);

// Derives the key pair of a password and signs the transcript; nullopt when derivation fails
// (out of memory, settings refused).
std::optional<std::array<std::uint8_t, kQuoteProofBytes>> makeQuoteProof(std::string_view password,
                                                                        const QuoteChallenge& challenge,
                                                                        ByteView transcript);

// The public key stored for a user (derivation as for the proof).
std::optional<QuotePublicKey> deriveQuotePublicKey(std::string_view password,
                                                   const std::array<std::uint8_t, kQuoteSaltBytes>& salt,
                                                   const QuoteKdfParams& kdf);
// A public key that no password gives, for names the server does not know: checking a proof
// against it costs what checking a real one costs.
QuotePublicKey quoteDecoyPublicKey(ByteView secret, std::string_view user);

bool verifyQuoteProof(const std::array<std::uint8_t, kQuoteProofBytes>& signature, const QuotePublicKey& key,
                      ByteView transcript);

// Fills a buffer with random bytes from the system's generator.
void quoteRandomBytes(std::span<std::uint8_t> out);

// Wipes a secret held in a string.
void wipeSecret(std::string& s);

// Hex text of a key, and back (for the server's key file and the terminal's pins).
std::string quoteKeyHex(const QuoteKey32& key);
std::optional<QuoteKey32> parseQuoteKeyHex(std::string_view hex);

}  // namespace lq
