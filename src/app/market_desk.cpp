#include "app/market_desk.h"

namespace lq {

MarketDesk::MarketDesk(MainWindow& window, bool batch) : m_window(window) {
    FrameServices& s = window.services();
    m_transport = std::make_unique<AsioQuoteTransport>(s.loop);
    std::string error;
    m_credentials = CredentialStore::open(CredentialStore::defaultKeyFile(), &error);
    if (!m_credentials) s.log.write("credential store: " + error);  // passwords are then not remembered

    auto onConnection = [this](bool connected) { m_window.setConnected(connected); };
    if (batch) {
        auto ui = std::make_unique<BatchSessionUi>();
        ui->onConnectionChanged = onConnection;
        m_ui = std::move(ui);
    } else {
        auto ui = std::make_unique<QtSessionUi>(&window);
        ui->onConnectionChanged = onConnection;
        m_ui = std::move(ui);
    }
    m_frame = std::make_unique<MarketFrame>(MarketFrame::Ports{s.loop, *m_transport, s.home, s.profile, s.prompts,
                                                               *m_ui, &s.systemMessages,
                                                               m_credentials ? &*m_credentials : nullptr});
    window.onConnect = [this] { m_frame->session().connect(); };
    window.onDisconnect = [this] { m_frame->session().disconnect(); };
    window.onSecond = [this](std::int64_t) { m_frame->session().tick(); };
}

MarketDesk::~MarketDesk() {
    m_window.onConnect = nullptr;
    m_window.onDisconnect = nullptr;
    m_window.onSecond = nullptr;
    if (m_transport) m_transport->closeAll();
}

bool MarketDesk::init(std::string* error) {
    if (m_transport->init(m_window.services().home.profilePath())) return true;
    if (error) *error = "quote transport could not start";
    return false;
}

}  // namespace lq
