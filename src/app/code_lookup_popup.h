#pragma once
// The code lookup of the desktop pages: a typed letter or digit opens an edit and a list of the
// instruments it finds (code, exchange ID or short letters); Enter picks the highlighted one,
// Esc closes it. The quote tables and the chart share it, so typing a code works on every page.

#include <QObject>
#include <QString>
#include <vector>

#include "quotes/code_lookup.h"

class QLineEdit;
class QListWidget;
class QWidget;
class QKeyEvent;

namespace lq {

class CodeLookupPopup : public QObject {
    Q_OBJECT
public:
    // Lives on `host`, in its lower right corner; `market` is read at each keystroke.
    CodeLookupPopup(QWidget* host, const MarketData& market);

    // A key of the host: a letter or digit without a modifier starts the lookup with it.
    bool startFromKey(const QKeyEvent* event);
    void start(const QString& typed);
    bool isOpen() const;
    // The host was resized: the popup keeps to its corner.
    void place();
    QLineEdit* edit() const { return m_edit; }

signals:
    void picked(const lq::InstrumentRef& instrument);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update();
    void finish(bool accept);

    QWidget* m_host;
    const MarketData& m_market;
    QLineEdit* m_edit = nullptr;
    QListWidget* m_list = nullptr;
    std::vector<CodeMatch> m_matches;
};

}  // namespace lq
