#pragma once
// The order ticket panel ("鹭桥下单", "鹭桥多帐户下单"): a modeless tool window that shows an
// OrderTicketModel and hands it the keys. The model owns every rule; this widget only paints the
// fields in the model's focus order, the quote labels, the estimates and the hint line.

#include <QWidget>
#include <memory>

#include "automation/order_ticket_model.h"

class QLineEdit;

namespace lq {

class MarketFrame;

// The quotes and contracts of the frame's market data, as the ticket reads them.
class FrameTicketMarket : public TicketMarket {
public:
    explicit FrameTicketMarket(MarketFrame& frame) : m_frame(frame) {}
    std::optional<TicketContract> contract(std::string_view codeText) const override;
    std::optional<TicketQuote> quote(const InstrumentRef& instrument) const override;
    void care(const InstrumentRef& instrument) override;

private:
    MarketFrame& m_frame;
};

class OrderTicketPanel : public QWidget {
    Q_OBJECT
public:
    OrderTicketPanel(MarketFrame& frame, TicketAccounts& accounts, TicketOrderSink& sink, TicketSettings settings,
                     TicketMemory& memory, QWidget* parent = nullptr);
    // A ticket embedded in another window (the trade window's): it stays open after an order, on
    // the same contract, and Esc or "取消" only clear it.
    OrderTicketPanel(TicketMarket& market, TicketAccounts& accounts, TicketOrderSink& sink, TicketSettings settings,
                     TicketMemory& memory, QWidget* parent);
    ~OrderTicketPanel() override;

    // Opens the ticket on a contract (the quote table's selected row, the chart's instrument).
    bool openFor(const InstrumentRef& instrument, std::uint8_t side = 0);
    void open(const TicketOpen& request);
    // After every applied push.
    void quotesChanged();
    // After margin rates or positions changed.
    void estimatesChanged();

    OrderTicketModel& model() { return *m_model; }
    // The last refusal or order entry message shown under the fields (UTF-8), empty when none.
    const QString& message() const { return m_message; }
    QLineEdit* codeInput() const { return m_codeInput; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void handle(const TicketReply& reply);
    void finishCodeInput(bool accept);
    QString fieldLabel(TicketField f) const;
    QString fieldValue(TicketField f) const;

    void reopen();

    MarketFrame* m_frame = nullptr;                  // null for an embedded ticket
    std::unique_ptr<FrameTicketMarket> m_ownMarket;  // the frame's market, when made on a frame
    TicketMarket* m_market = nullptr;
    bool m_embedded = false;
    TicketOpen m_lastOpen;
    std::unique_ptr<OrderTicketModel> m_model;
    QLineEdit* m_codeInput = nullptr;
    QString m_message;
};

}  // namespace lq
