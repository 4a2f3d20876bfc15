#pragma once
// The proof of the quote-link login: the password never leaves the terminal and the server keeps
// no password at all.
//
// The password and the user's salt give, through Argon2id, a 32-byte seed; the seed gives an
// Ed25519 key pair. The server stores the salt, the derivation limits and the public key; the
// client signs the server's fresh challenge with the secret key. A stolen users file therefore
// does not let anyone log in, and a recorded login cannot be replayed.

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

// Limits a client accepts from a server before spending memory and time on them.
bool quoteKdfAcceptable(const QuoteKdfParams& kdf);

// The bytes that are signed: a fixed label, the challenge, the user name and the client version,
// so a proof is bound to one login of one user.
Bytes quoteLoginTranscript(ByteView challenge, std::string_view user, std::uint32_t clientVersion);

// Derives the key pair of a password and signs the transcript; nullopt when derivation fails
// (out of memory, limits refused).
std::optional<QuoteProof> makeQuoteProof(std::string_view password, const QuoteChallenge& challenge,
                                         std::string_view user, std::uint32_t clientVersion);

// The public key stored for a user (derivation as for the proof).
std::optional<QuotePublicKey> deriveQuotePublicKey(std::string_view password,
                                                   const std::array<std::uint8_t, kQuoteSaltBytes>& salt,
                                                   const QuoteKdfParams& kdf);

bool verifyQuoteProof(const QuoteProof& proof, const QuotePublicKey& key, ByteView transcript);

// Fills a buffer with random bytes from the system's generator.
void quoteRandomBytes(std::span<std::uint8_t> out);

// Wipes a secret held in a string.
void wipeSecret(std::string& s);

}  // namespace lq
