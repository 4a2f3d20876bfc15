/*
 * The login cryptography, built on libsodium: Ed25519 key pairs derived from passwords, the
 * server's signature over its Challenge, per-connection X25519 session keys, decoy keys and hex
 * helpers. Functions that create keys or verify signatures first call quoteCryptoReady. The secret
 * halves of key pairs and session keys are zeroed in destructors, and derived seeds are zeroed at
 * once.
 */
#include "platform/quote_link_login.h"

#include <sodium.h>

namespace lq {
namespace {

// The labels are part of the signed bytes, so a signature over one transcript cannot pass for the
// other. Changing one breaks every peer that uses the old text.
constexpr std::string_view kServerLabel = "luqiao quote server 2";
constexpr std::string_view kLoginLabel = "luqiao quote login 2";
constexpr std::string_view kDecoyLabel = "luqiao decoy key";

struct KeyPair {
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> pk{};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> sk{};
    // Zeroes the secret half on every exit, failures included.
    ~KeyPair() { sodium_memzero(sk.data(), sk.size()); }
};

bool deriveKeyPair(std::string_view password, const std::array<std::uint8_t, kQuoteSaltBytes>& salt,
                   const QuoteKdfParams& kdf, KeyPair& out) {
    // Ties the protocol's sizes to libsodium's constants, so any mismatch fails at compile time.
    static_assert(kQuoteSaltBytes == crypto_pwhash_argon2id_SALTBYTES);
    static_assert(kQuotePublicKeyBytes == crypto_sign_PUBLICKEYBYTES);
    static_assert(kQuoteProofBytes == crypto_sign_BYTES);
    static_assert(kQuoteKxPublicKeyBytes == crypto_kx_PUBLICKEYBYTES);
    static_assert(sizeof(QuoteKey32) == crypto_kx_SESSIONKEYBYTES);
    // Settings are checked here too, so the server's deriveQuotePublicKey obeys the same bounds as
    // the terminal.
    if (!quoteCryptoReady() || !quoteKdfAcceptable(kdf)) return false;
    std::array<std::uint8_t, crypto_sign_SEEDBYTES> seed{};
    // Argon2id turns the password and salt into a seed, and the seed gives the Ed25519 pair
    // deterministically. The same password, salt and settings therefore always give the public key
    // the server stored.
    const int rc = crypto_pwhash(seed.data(), seed.size(), password.data(), password.size(), salt.data(),
                                 kdf.opsLimit, kdf.memLimit, crypto_pwhash_ALG_ARGON2ID13);
    if (rc == 0) crypto_sign_seed_keypair(out.pk.data(), out.sk.data(), seed.data());
    sodium_memzero(seed.data(), seed.size());
    return rc == 0;
}

}  // namespace

bool quoteCryptoReady() {
    // The function-local static runs sodium_init once. sodium_init returns 1 when the library is
    // already initialised, hence >= 0.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool quoteKdfAcceptable(const QuoteKdfParams& kdf) {
    // Both bounds are inclusive. The defaults (2 ops, 64 MiB) pass; 1 op, or 16 MiB below the 19
    // MiB floor, is refused.
    return kdf.algorithm == kQuoteKdfArgon2id13 && kdf.opsLimit >= kQuoteKdfMinOps && kdf.opsLimit <= kQuoteKdfMaxOps &&
           kdf.memLimit >= kQuoteKdfMinMem && kdf.memLimit <= kQuoteKdfMaxMem;
}

QuoteServerIdentity::~QuoteServerIdentity() { sodium_memzero(secretKey.data(), secretKey.size()); }

QuoteServerIdentity QuoteServerIdentity::fromSeed(const QuoteKey32& seed) {
    quoteCryptoReady();
    QuoteServerIdentity id;
    // The same seed always gives the same identity, so the identity can be rebuilt from a stored
    // seed.
    crypto_sign_seed_keypair(id.publicKey.data(), id.secretKey.data(), seed.data());
    return id;
}

QuoteKxKeys::QuoteKxKeys() {
    quoteCryptoReady();
    crypto_kx_keypair(publicKey.data(), secretKey.data());
}

QuoteKxKeys::~QuoteKxKeys() { sodium_memzero(secretKey.data(), secretKey.size()); }

QuoteSessionKeys::~QuoteSessionKeys() {
    sodium_memzero(rx.data(), rx.size());
    sodium_memzero(tx.data(), tx.size());
}

std::optional<QuoteSessionKeys> quoteClientSessionKeys(const QuoteKxKeys& client, const QuoteKey32& serverKx) {
    QuoteSessionKeys keys;
    // The client's tx pairs with the server's rx and its rx with the server's tx. libsodium
    // refuses an unacceptable peer key, which gives nullopt.
    if (crypto_kx_client_session_keys(keys.rx.data(), keys.tx.data(), client.publicKey.data(),
                                      client.secretKey.data(), serverKx.data()) != 0)
        return std::nullopt;
    return keys;
}

std::optional<QuoteSessionKeys> quoteServerSessionKeys(const QuoteKxKeys& server, const QuoteKey32& clientKx) {
    QuoteSessionKeys keys;
    if (crypto_kx_server_session_keys(keys.rx.data(), keys.tx.data(), server.publicKey.data(),
                                      server.secretKey.data(), clientKx.data()) != 0)
        return std::nullopt;
    return keys;
}

Bytes quoteServerTranscript(ByteView helloPayload, const QuoteChallenge& challenge) {
    Bytes out;
    ByteWriter w(out);
    // The Hello's length prefix keeps the boundary between the Hello and the Challenge
    // unambiguous.
    w.bytes(asBytes(kServerLabel)).u32(static_cast<std::uint32_t>(helloPayload.size())).bytes(helloPayload);
    // The unsigned encoding leaves out the signature, so filling it in afterwards does not change
    // the signed bytes, and verification rebuilds them exactly.
    w.bytes(encodeQuoteChallengeUnsigned(challenge));
    return out;
}

void signQuoteChallenge(QuoteChallenge& challenge, ByteView helloPayload, const QuoteServerIdentity& identity) {
    // The identity is set before the transcript is built, so the signature covers it.
    challenge.serverIdentity = identity.publicKey;
    const Bytes t = quoteServerTranscript(helloPayload, challenge);
    crypto_sign_detached(challenge.serverSignature.data(), nullptr, t.data(), t.size(), identity.secretKey.data());
}

bool verifyQuoteChallenge(const QuoteChallenge& challenge, ByteView helloPayload) {
    const Bytes t = quoteServerTranscript(helloPayload, challenge);
    return quoteCryptoReady() && crypto_sign_verify_detached(challenge.serverSignature.data(), t.data(), t.size(),
                                                             challenge.serverIdentity.data()) == 0;
}

Bytes quoteLoginTranscript(ByteView helloPayload, ByteView challengePayload) {
    Bytes out;
    ByteWriter w(out);
    w.bytes(asBytes(kLoginLabel)).u32(static_cast<std::uint32_t>(helloPayload.size())).bytes(helloPayload);
    // Both payloads are length-prefixed, so no split of the same bytes reads as a different Hello
    // and Challenge.
    w.u32(static_cast<std::uint32_t>(challengePayload.size())).bytes(challengePayload);
    return out;
}

std::optional<std::array<std::uint8_t, kQuoteProofBytes>> makeQuoteProof(std::string_view password,
                                                                        const QuoteChallenge& challenge,
                                                                        ByteView transcript) {
    KeyPair keys;
    if (!deriveKeyPair(password, challenge.salt, challenge.kdf, keys)) return std::nullopt;
    std::array<std::uint8_t, kQuoteProofBytes> signature{};
    crypto_sign_detached(signature.data(), nullptr, transcript.data(), transcript.size(), keys.sk.data());
    return signature;
}

std::optional<QuotePublicKey> deriveQuotePublicKey(std::string_view password,
                                                   const std::array<std::uint8_t, kQuoteSaltBytes>& salt,
                                                   const QuoteKdfParams& kdf) {
    KeyPair keys;
    if (!deriveKeyPair(password, salt, kdf, keys)) return std::nullopt;
    return keys.pk;
}

// A keyed hash of the label and the user name under the server's secret gives a seed. The same
// name always gets the same decoy key, which cannot be foreseen without the secret.
QuotePublicKey quoteDecoyPublicKey(ByteView secret, std::string_view user) {
    quoteCryptoReady();
    std::array<std::uint8_t, crypto_sign_SEEDBYTES> seed{};
    crypto_generichash_state st;
    crypto_generichash_init(&st, secret.data(), secret.size(), seed.size());
    crypto_generichash_update(&st, asBytes(kDecoyLabel).data(), kDecoyLabel.size());
    crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(user.data()), user.size());
    crypto_generichash_final(&st, seed.data(), seed.size());
    KeyPair keys;
    crypto_sign_seed_keypair(keys.pk.data(), keys.sk.data(), seed.data());
    sodium_memzero(seed.data(), seed.size());
    // Only the public half leaves; the KeyPair destructor zeroes the secret half.
    return keys.pk;
}

bool verifyQuoteProof(const std::array<std::uint8_t, kQuoteProofBytes>& signature, const QuotePublicKey& key,
                      ByteView transcript) {
    return quoteCryptoReady() &&
           crypto_sign_verify_detached(signature.data(), transcript.data(), transcript.size(), key.data()) == 0;
}

void quoteRandomBytes(std::span<std::uint8_t> out) {
    quoteCryptoReady();
    randombytes_buf(out.data(), out.size());
}

void wipeSecret(std::string& s) {
    // The bytes are zeroed before clear, so the text does not stay in the string's buffer.
    if (!s.empty()) sodium_memzero(s.data(), s.size());
    s.clear();
}

std::string quoteKeyHex(const QuoteKey32& key) {
    // sodium_bin2hex writes a terminating NUL, so the buffer has room for one more character;
    // pop_back drops it and leaves 64 hex digits.
    std::string out(2 * key.size() + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), key.data(), key.size());
    out.pop_back();
    return out;
}

std::optional<QuoteKey32> parseQuoteKeyHex(std::string_view hex) {
    QuoteKey32 key{};
    std::size_t len = 0;
    // Exactly 64 hex digits are required. With no ignore set, any separator fails, and the len
    // check confirms all 32 bytes were filled.
    if (hex.size() != 2 * key.size() ||
        sodium_hex2bin(key.data(), key.size(), hex.data(), hex.size(), nullptr, &len, nullptr) != 0 ||
        len != key.size())
        return std::nullopt;
    return key;
}

}  // namespace lq
