#include "platform/quote_link_login.h"

#include <sodium.h>

namespace lq {
namespace {

constexpr std::string_view kTranscriptLabel = "luqiao quote login 1";
// A server may ask for more than the defaults, but not for an amount that would stall the
// terminal or exhaust its memory.
constexpr std::uint32_t kMaxOpsLimit = 16;
constexpr std::uint32_t kMaxMemLimit = 1u << 30;

struct KeyPair {
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> pk{};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> sk{};
    ~KeyPair() { sodium_memzero(sk.data(), sk.size()); }
};

bool deriveKeyPair(std::string_view password, const std::array<std::uint8_t, kQuoteSaltBytes>& salt,
                   const QuoteKdfParams& kdf, KeyPair& out) {
    static_assert(kQuoteSaltBytes == crypto_pwhash_argon2id_SALTBYTES);
    static_assert(kQuotePublicKeyBytes == crypto_sign_PUBLICKEYBYTES);
    static_assert(kQuoteProofBytes == crypto_sign_BYTES);
    if (!quoteCryptoReady() || !quoteKdfAcceptable(kdf)) return false;
    std::array<std::uint8_t, crypto_sign_SEEDBYTES> seed{};
    const int rc = crypto_pwhash(seed.data(), seed.size(), password.data(), password.size(), salt.data(),
                                 kdf.opsLimit, kdf.memLimit, crypto_pwhash_ALG_ARGON2ID13);
    if (rc == 0) crypto_sign_seed_keypair(out.pk.data(), out.sk.data(), seed.data());
    sodium_memzero(seed.data(), seed.size());
    return rc == 0;
}

}  // namespace

bool quoteCryptoReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool quoteKdfAcceptable(const QuoteKdfParams& kdf) {
    return kdf.algorithm == kQuoteKdfArgon2id13 && kdf.opsLimit >= crypto_pwhash_argon2id_OPSLIMIT_MIN &&
           kdf.opsLimit <= kMaxOpsLimit && kdf.memLimit >= crypto_pwhash_argon2id_MEMLIMIT_MIN &&
           kdf.memLimit <= kMaxMemLimit;
}

Bytes quoteLoginTranscript(ByteView challenge, std::string_view user, std::uint32_t clientVersion) {
    Bytes out;
    ByteWriter w(out);
    w.bytes(asBytes(kTranscriptLabel)).bytes(challenge);
    w.u8(static_cast<std::uint8_t>(user.size())).bytes(asBytes(user)).u32(clientVersion);
    return out;
}

std::optional<QuoteProof> makeQuoteProof(std::string_view password, const QuoteChallenge& challenge,
                                         std::string_view user, std::uint32_t clientVersion) {
    KeyPair keys;
    if (!deriveKeyPair(password, challenge.salt, challenge.kdf, keys)) return std::nullopt;
    const Bytes transcript = quoteLoginTranscript(challenge.challenge, user, clientVersion);
    QuoteProof proof;
    crypto_sign_detached(proof.signature.data(), nullptr, transcript.data(), transcript.size(), keys.sk.data());
    return proof;
}

std::optional<QuotePublicKey> deriveQuotePublicKey(std::string_view password,
                                                   const std::array<std::uint8_t, kQuoteSaltBytes>& salt,
                                                   const QuoteKdfParams& kdf) {
    KeyPair keys;
    if (!deriveKeyPair(password, salt, kdf, keys)) return std::nullopt;
    return keys.pk;
}

bool verifyQuoteProof(const QuoteProof& proof, const QuotePublicKey& key, ByteView transcript) {
    return quoteCryptoReady() && crypto_sign_verify_detached(proof.signature.data(), transcript.data(),
                                                             transcript.size(), key.data()) == 0;
}

void quoteRandomBytes(std::span<std::uint8_t> out) {
    quoteCryptoReady();
    randombytes_buf(out.data(), out.size());
}

void wipeSecret(std::string& s) {
    if (!s.empty()) sodium_memzero(s.data(), s.size());
    s.clear();
}

}  // namespace lq
