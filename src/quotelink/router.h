#pragma once
// Where a complete incoming message goes: the frame's handlers, the market-data core, and the view
// named by the message's tag.

#include <cstdint>

#include "platform/bytes.h"
#include "quotelink/message_header.h"
#include "quotelink/view_registry.h"

namespace lq {

class MarketData;

// The frame's side of routing. Every call gets the whole message.
class FrameMessageSink {
public:
    virtual ~FrameMessageSink() = default;
    virtual void companyInfo(ByteView) {}      // 0x0B10..0x0B1F
    virtual void serverMessage(ByteView) {}    // 0x0C00
    virtual void news(ByteView) {}             // 0x0A01, 0x0A02, 0x0A04, 0x6A08
    virtual void push(ByteView) {}             // 0x0500
    virtual void afterHours(ByteView) {}       // 0xDFFF
};

enum class Route {
    CompanyInfo,
    InfoMineText,    // to the open news window
    ServerMessage,
    News,
    Push,
    Ignored,         // 0x0CE0 and every code above 0x9000
    AfterHours,
    CoreAndView,     // everything else up to 0x9000
};
Route classifyMessage(std::uint16_t code);

enum class Delivery {
    Frame,           // handled by the frame or the core only
    View,            // also delivered to the view named by the tag
    DroppedClosedView,
    Ignored,
    Malformed,       // shorter than its header
};

class MessageRouter {
public:
    MessageRouter(ViewRegistry& views, MarketData* core, FrameMessageSink* frame)
        : m_views(views), m_core(core), m_frame(frame) {}

    // The news window that receives information-mine texts (0 = none open).
    void setNewsWindow(ViewHandle h) { m_newsWindow = h; }
    Delivery route(ByteView message);

private:
    Delivery toView(ByteView message, ViewHandle only = 0);

    ViewRegistry& m_views;
    MarketData* m_core;
    FrameMessageSink* m_frame;
    ViewHandle m_newsWindow = 0;
};

}  // namespace lq
