// Every decoder of bytes a quote-link peer or a users file can put in front of us.
#include <cstddef>
#include <cstdint>

#include "platform/quote_link_frame.h"
#include "simlink/quote_link_users.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const lq::ByteView in(data, size);
    lq::QuoteFrameHeader h;
    (void)lq::decodeQuoteFrameHeader(in, lq::kQuoteMessageMaxBytes, h);
    (void)lq::decodeQuoteHello(in);
    (void)lq::decodeQuoteChallenge(in);
    (void)lq::decodeQuoteProof(in);
    (void)lq::decodeQuoteRefused(in);
    (void)lq::parseQuoteLinkUsers(lq::asChars(in));
    return 0;
}
