// Throughput of the quote link over loopback: the terminal's transport receiving messages from the
// simulated server, whole and delivered on the user-interface loop.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include "platform/asio_quote_transport.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "simlink/quote_link_server.h"
#include "simlink/quote_link_users.h"

namespace lq {
namespace {

void BM_QuoteLinkReceive(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    // The process ID in the name keeps concurrent runs from sharing a directory.
    const fs::path dir = fs::temp_directory_path() / ("lq_bench_link_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // These are the credentials the client presents at connect.
    addUser(dir / "users.txt", "bench", "bench-pw", {kQuoteKdfArgon2id13, kQuoteKdfMinOps, kQuoteKdfMinMem});

    PlainEventLoop loop;
    QuoteLinkServerOptions so;
    so.usersFile = dir / "users.txt";
    std::uint32_t serverId = 0;
    // The login callback stores the connection's ID. The ID stays 0 until a login arrives, which
    // the wait below relies on.
    QuoteLinkServer server(loop, so, {[&](const QuoteLinkServer::Login& l) { serverId = l.id; }, {}, {}, {}});
    // A non-empty result from start means the server failed.
    if (!server.start().empty()) return state.SkipWithError("server did not start");
    Profile p(dir / "luqiao.ini");
    // These entries point station 0 of the client profile at the loopback server's port.
    p.setInt(gbk("行情主站"), gbk("当前站"), 0);
    p.setString(gbk("行情主站"), "Address0", "127.0.0.1");
    p.setInt(gbk("行情主站"), "Port0", server.port());

    AsioQuoteTransport client(loop);
    client.init(dir / "luqiao.ini");
    std::size_t complete = 0;
    client.setEventHandler([&](const QuoteEvent& ev) { complete += ev.complete(); });
    client.connect({gbk("行情主站"), "bench", "bench-pw", 421});
    // The loop is driven on this thread until the login callback has run, or the 10,000 limit
    // passes.
    if (!loop.runUntil([&] { return serverId != 0; }, 10'000)) return state.SkipWithError("no login");

    const Bytes message(size, 0x5A);
    for (auto _ : state) {
        // Each iteration waits for exactly one more complete message than the client had counted
        // before the send.
        const std::size_t want = complete + 1;
        server.send(serverId, message);
        loop.runUntil([&] { return complete >= want; }, 10'000);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    client.closeAll();
    server.stop();
    fs::remove_all(dir);
}
// Sizes run from 64 bytes to 8 MiB. Real time is reported because the wait on the socket counts.
BENCHMARK(BM_QuoteLinkReceive)->Arg(64)->Arg(4 << 10)->Arg(1 << 20)->Arg(8 << 20)->UseRealTime();

}  // namespace
}  // namespace lq
