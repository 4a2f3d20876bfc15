// What a quote server reads from a terminal, on outside bytes: the login records (Hello, Proof)
// through the server's half of the login, and every quote-link request through the simulated
// server's readers (initial data, tables, push lists, pages closed, chart requests).
#include <cstddef>
#include <cstdint>

#include "platform/eventloop.h"
#include "platform/quote_link_handshake.h"
#include "sim/quote_server.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lq;
    static const QuoteServerIdentity identity = [] {
        QuoteKey32 seed;
        seed.fill(9);
        return QuoteServerIdentity::fromSeed(seed);
    }();
    static PlainEventLoop loop;
    static sim::QuoteServer server(loop, sim::QuoteServerOptions{});
    if (size < 1) return 0;
    const ByteView in(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0: {  // the login: a Hello, then a Proof cut from the rest
        QuoteServerHandshake login(identity);
        const std::size_t split = in.empty() ? 0 : in[0] % in.size();
        if (login.onHello(in.first(split))) {
            QuoteServerHandshake::Entry entry;
            entry.kdf = {kQuoteKdfArgon2id13, kQuoteKdfMinOps, kQuoteKdfMinMem};
            login.challenge(421, 421, entry);
        }
        Bytes welcome;
        (void)login.onProof(in.subspan(split), welcome);
        break;
    }
    default:  // a quote-link message from a logged-in terminal
        server.receive(1 + data[0] % 4, Bytes(in.begin(), in.end()));
        break;
    }
    return 0;
}
