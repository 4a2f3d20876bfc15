/*
 * Sends each complete message, by its code, to the frame sink, to the news window, or to the
 * market-data core and then the view its tag names. Each call reports where the message went as a
 * Delivery. classifyMessage picks the route, and toView looks the tag up in the view registry, so
 * replies to closed views are dropped.
 */
#include "quotelink/router.h"

#include "core/market_data.h"
#include "quotelink/message_codes.h"

namespace lq {

Route classifyMessage(std::uint16_t code) {
    // The specific codes are tested before the catch-all. For example, 0x0B15 goes to the frame as
    // company information rather than to the core.
    if ((code & 0xFFF0) == 0x0B10) return Route::CompanyInfo;
    if ((code & 0xFFF0) == 0x0B40 || (code & 0xFFF0) == 0x0B50) return Route::InfoMineText;
    if (code == msg::kServerMessage) return Route::ServerMessage;
    if (code == msg::kNewsTitles1 || code == msg::kNewsTitles2 || code == msg::kNewsText || code == msg::kNewsText2)
        return Route::News;
    if (code == msg::kPush) return Route::Push;
    if (code == msg::kIgnored) return Route::Ignored;
    if (code == msg::kAfterHoursStream) return Route::AfterHours;
    // Codes above 0x9000, other than the after-hours stream tested above, fall through to Ignored.
    if (code <= 0x9000) return Route::CoreAndView;
    return Route::Ignored;
}

Delivery MessageRouter::toView(ByteView message, ViewHandle only) {
    const auto header = MessageHeader::of(message);
    if (!header) return Delivery::Malformed;
    // A tag of 0 marks a request sent without a view, so the reply stays with the frame and the
    // core.
    if (header->tag == 0) return Delivery::Frame;
    if (only != 0 && header->tag != only) return Delivery::DroppedClosedView;
    QuoteView* view = m_views.find(header->tag);
    if (!view) return Delivery::DroppedClosedView;
    view->onQuoteMessage(*header, message);
    return Delivery::View;
}

Delivery MessageRouter::route(ByteView message) {
    if (message.size() < 2) return Delivery::Malformed;
    const auto code = ByteReader::fromLittle<std::uint16_t>(message.data());
    switch (classifyMessage(code)) {
        case Route::CompanyInfo:
            if (m_frame) m_frame->companyInfo(message);
            return Delivery::Frame;
        case Route::InfoMineText:
            return m_newsWindow ? toView(message, m_newsWindow) : Delivery::DroppedClosedView;
        case Route::ServerMessage:
            if (m_frame) m_frame->serverMessage(message);
            return Delivery::Frame;
        case Route::News:
            if (m_frame) m_frame->news(message);
            return Delivery::Frame;
        case Route::Push:
            if (m_frame) m_frame->push(message);
            return Delivery::Frame;
        case Route::AfterHours:
            if (m_frame) m_frame->afterHours(message);
            return Delivery::Frame;
        case Route::Ignored:
            return Delivery::Ignored;
        case Route::CoreAndView:
            // The core sees the message before the view does, whether or not that view is still
            // open.
            if (m_core) m_core->handleMessage(message);
            return toView(message);
    }
    return Delivery::Ignored;
}

}  // namespace lq
