/*
 * Drives FakeQuoteTransport through one session's life: connect reports Connecting under a new
 * handle, send fails until loggedIn, disconnect reports Disconnected, a later connect gets another
 * handle, and failNextConnect makes connect return 0.
 */
#include "platform/fake_quote_transport.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

TEST(FakeQuoteTransport, PlaysTheLinkForSessionTests) {
    FakeQuoteTransport t;
    std::vector<QuoteEvent> seen;
    t.setEventHandler([&](const QuoteEvent& ev) { seen.push_back(ev); });
    const std::uint32_t h1 = t.connect({"", "alice", "pw", 421});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, QuoteEvent::Connecting);
    EXPECT_EQ(seen[0].handle, h1);
    EXPECT_FALSE(t.send(h1, Bytes(12, 0))) << "not logged in yet";
    t.loggedIn(422, 421);
    EXPECT_TRUE(t.send(h1, Bytes(12, 0)));
    ASSERT_EQ(t.sent.size(), 1u);
    EXPECT_TRUE(t.disconnect(h1));
    EXPECT_EQ(seen.back().kind, QuoteEvent::Disconnected);
    EXPECT_EQ(seen.back().handle, h1);

    const std::uint32_t h2 = t.connect({"", "alice", "pw", 421});
    EXPECT_NE(h2, h1);
    QuoteEvent stale;
    stale.kind = QuoteEvent::Data;
    stale.handle = h1;
    t.deliver(stale);
    // deliver does not filter by handle: the handler receives the event for the ended h1 exactly
    // as given.
    EXPECT_EQ(seen.back().handle, h1);
    t.failNextConnect = true;
    EXPECT_EQ(t.connect({}), 0u);
}

}  // namespace
}  // namespace lq
