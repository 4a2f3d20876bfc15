#pragma once
// The quote-table page of the desktop: paints a QuoteTableModel through the canvas and feeds it
// keys, clicks and pushes. It is a quote view of the frame, so the server pushes exactly the rows
// it shows.

#include <QWidget>
#include <functional>
#include <memory>

#include "quotelink/market_frame.h"
#include "quotes/code_lookup.h"
#include "quotes/quote_table_model.h"

class QLineEdit;
class QScrollBar;

namespace lq {

class CodeLookupPopup;
class Prompts;

class QuoteTablePage : public QWidget, public QuoteView {
    Q_OBJECT
public:
    QuoteTablePage(MarketFrame& frame, const ColumnCatalogue& catalogue, HeaderStore& headers, PageHeaders& pageHeaders,
                   Prompts& prompts, QWidget* parent = nullptr);
    ~QuoteTablePage() override;

    QuoteTableModel& model() { return m_model; }
    void showPage(const TablePage& page);
    // New initial data or a new connection: rows again and the push list resent.
    void reload();
    // Rows looked up again in the current tables, without asking the server.
    void rebuildRows();
    // Asks the server again for the rows the page shows (another page asked for its own).
    void requestRows() { sendRows(true); }
    // After every applied push: repaints the shown rows whose serial changed.
    void quotesChanged();
    // Header pop-up command by its text ("排序↓", "保存抬头", "抬头设置" …), for the menu and tests.
    void headerCommand(const QString& command, int displayColumn);
    // The code lookup: the typed text and what it finds (Enter picks the highlighted one, selects
    // its row when the page holds it and opens its chart).
    void startLookup(const QString& typed);
    QLineEdit* lookupEdit() const;

    static constexpr int kHeaderHeight = 24;
    static constexpr int kRowHeight = 22;
    int rowsRepainted() const { return m_rowsRepainted; }
    // The horizontal scroll bar, shown when the columns do not fit the page's width.
    QScrollBar* columnScrollBar() const { return m_columnBar; }

    // QuoteView
    void onQuoteMessage(const MessageHeader& header, ByteView message) override;

signals:
    // Enter (or a double click) on a row, or a looked-up instrument the table does not hold: the
    // chart page connects here.
    void openChart(const lq::InstrumentRef& instrument);
    // F12 or the row menu's "下单" on a row: the order ticket opens on its contract.
    void openTicket(const lq::InstrumentRef& instrument);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    struct ColumnSpan {
        int display = 0;
        int left = 0, right = 0;
    };
    std::vector<ColumnSpan> layoutColumns() const;
    int rowAt(int y) const;
    int columnAt(int x) const;
    void sendRows(bool force = false);
    void afterMove();
    void lookedUp(const InstrumentRef& ref);
    void updateColumnBar();
    int pageRowsFitting() const;
    void showHeaderMenu(int displayColumn, const QPoint& globalPos);
    void showRowMenu(const QPoint& globalPos);
    std::optional<InstrumentRef> selectedInstrument() const;

    MarketFrame& m_frame;
    Prompts& m_prompts;
    const ColumnCatalogue& m_catalogue;
    HeaderStore& m_headers;
    QuoteTableModel m_model;
    ViewHandle m_handle = 0;
    CodeLookupPopup* m_lookup = nullptr;
    QScrollBar* m_columnBar = nullptr;
    int m_rowsRepainted = 0;
};

}  // namespace lq
