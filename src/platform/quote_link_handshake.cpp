/*
 * Runs both sides of the login on control payloads, apart from sockets. The client encodes its
 * Hello, with a fresh exchange key, at construction; onChallenge checks the server's signature,
 * the pin and the derivation settings before it spends the password, then returns the Proof and a
 * sealer; onWelcome opens the server's stream from the Welcome. The server must be driven as
 * onHello, challenge, then onProof: each step keeps the bytes the next one signs or checks. The
 * client's onWelcome needs the session keys that only a successful onChallenge leaves.
 */
#include "platform/quote_link_handshake.h"

namespace lq {

QuoteClientHandshake::QuoteClientHandshake(std::string user, std::uint32_t clientVersion,
                                           std::optional<QuoteKey32> pinned)
    : m_pinned(pinned) {
    QuoteHello hello;
    hello.clientVersion = clientVersion;
    hello.user = std::move(user);
    hello.clientKx = m_kx.publicKey;
    // The encoded bytes are kept because both transcripts, the server's signature and the client's
    // proof, cover the Hello exactly as sent.
    m_hello = encodeQuoteHello(hello);
}

QuoteClientHandshake::Step QuoteClientHandshake::onChallenge(ByteView payload, std::string& password, Bytes& proof) {
    const auto challenge = decodeQuoteChallenge(payload);
    if (!challenge) {
        // Every return path of onChallenge wipes the password, so the caller's copy never outlives
        // the call.
        wipeSecret(password);
        return Step::Malformed;
    }
    m_challenge = *challenge;
    // Who signed first, then whether it is the server we know, then what it asks us to spend.
    Step refusal = Step::Continue;
    // verifyQuoteChallenge checks against the identity the Challenge itself carries; only the pin
    // check that follows ties it to a known server, and with no pin any identity passes.
    if (!verifyQuoteChallenge(m_challenge, m_hello)) refusal = Step::BadSignature;
    else if (m_pinned && *m_pinned != m_challenge.serverIdentity) refusal = Step::KeyChanged;
    else if (!quoteKdfAcceptable(m_challenge.kdf)) refusal = Step::WeakSettings;
    if (refusal != Step::Continue) {
        wipeSecret(password);
        return refusal;
    }
    // The login transcript uses the raw payload, not a re-encoding of m_challenge, so the proof
    // covers the bytes exactly as received.
    const auto signature = makeQuoteProof(password, m_challenge, quoteLoginTranscript(m_hello, payload));
    wipeSecret(password);
    if (!signature) return Step::DerivationFailed;
    m_keys = quoteClientSessionKeys(m_kx, m_challenge.serverKx);
    if (!m_keys) return Step::BadSignature;  // a degenerate exchange key: not a server of ours
    QuoteProof p;
    p.signature = *signature;
    // The sealer is given p.streamHeader before the Proof is encoded, so the header of the
    // terminal's stream travels in the Proof.
    m_sealer = std::make_unique<QuoteStreamSealer>(m_keys->tx, p.streamHeader);
    proof = encodeQuoteProof(p);
    return Step::Continue;
}

QuoteClientHandshake::Step QuoteClientHandshake::onWelcome(ByteView payload) {
    const auto welcome = decodeQuoteWelcome(payload);
    // A Welcome that arrives before onChallenge has produced session keys counts as Malformed.
    if (!welcome || !m_keys) return Step::Malformed;
    auto opener = std::make_unique<QuoteStreamOpener>(m_keys->rx, welcome->streamHeader);
    Bytes none;
    if (!opener->open({}, welcome->confirmation, true, none)) return Step::Tampered;
    // The opener is kept only once the confirmation has opened.
    m_opener = std::move(opener);
    return Step::Continue;
}

std::optional<QuoteHello> QuoteServerHandshake::onHello(ByteView payload) {
    auto hello = decodeQuoteHello(payload);
    if (!hello) return std::nullopt;
    // The raw payload is kept for the server transcript and the login transcript.
    m_hello.assign(payload.begin(), payload.end());
    m_clientKx = hello->clientKx;
    return hello;
}

Bytes QuoteServerHandshake::challenge(std::uint32_t latest, std::uint32_t lowest, const Entry& entry) {
    QuoteChallenge c;
    c.latestVersion = latest;
    c.lowestVersion = lowest;
    // A fresh random challenge on each login means a recorded proof never matches a later
    // transcript.
    quoteRandomBytes(c.challenge);
    c.salt = entry.salt;
    c.kdf = entry.kdf;
    c.serverKx = m_kx.publicKey;
    signQuoteChallenge(c, m_hello, m_identity);
    // This may be a decoy key for an unknown name; onProof checks it the same way.
    m_userKey = entry.publicKey;
    // A non-empty m_challenge marks that a Challenge was sent; onProof refuses a Proof without
    // one.
    m_challenge = encodeQuoteChallenge(c);
    return m_challenge;
}

QuoteServerHandshake::Proof QuoteServerHandshake::onProof(ByteView payload, Bytes& welcome) {
    const auto proof = decodeQuoteProof(payload);
    if (!proof || m_challenge.empty()) return Proof::Malformed;
    // Checked the same way whether the name is known or not (a decoy key never matches).
    if (!verifyQuoteProof(proof->signature, m_userKey, quoteLoginTranscript(m_hello, m_challenge)))
        return Proof::Refused;
    const auto keys = quoteServerSessionKeys(m_kx, m_clientKx);
    if (!keys) return Proof::Refused;
    auto opener = std::make_unique<QuoteStreamOpener>(keys->rx, proof->streamHeader);
    // A stream header the opener cannot use is a malformed Proof, not a failed login.
    if (!opener->valid()) return Proof::Malformed;
    QuoteWelcome w;
    m_sealer = std::make_unique<QuoteStreamSealer>(keys->tx, w.streamHeader);
    Bytes confirmation;
    // An empty message with no extra data seals to just the overhead, which is the size of
    // w.confirmation the copy below fills.
    m_sealer->seal({}, {}, confirmation);
    std::copy(confirmation.begin(), confirmation.end(), w.confirmation.begin());
    m_opener = std::move(opener);
    welcome = encodeQuoteWelcome(w);
    return Proof::Accepted;
}

}  // namespace lq
