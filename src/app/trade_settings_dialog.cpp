/*
 * Builds a modal two-tab sheet over a TradeConfig and a VarietyTable. The first tab has a check
 * box for most switch bytes, with a combo box and spin boxes for the risk algorithm, the list font
 * size and the system numbers. The second tab lists the per-variety defaults taken from a
 * VarietyDefaultsModel. Double-clicking a variety row opens a small editor whose accepted values
 * go through the model at once, apart from the sheet's OK. OK reaches done(), which runs apply()
 * and keeps the sheet open if saving fails; after a successful close the caller reads
 * riskChanged() and fontSizeChanged().
 */
#include "app/trade_settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "app/qt_text.h"
#include "platform/gbk.h"
#include "platform/prompts.h"
#include "trading/trade_settings_text.h"

namespace lq {
namespace {

// The stored value is clamped into [lo, hi] before it is shown, so spin(0, 100, 150, p) starts at
// 100; lo must not exceed hi.
QSpinBox* spin(int lo, int hi, int value, QWidget* parent) {
    auto* s = new QSpinBox(parent);
    s->setRange(lo, hi);
    s->setValue(std::clamp(value, lo, hi));
    return s;
}

}  // namespace

// The dialog keeps references to config, varieties and prompts, so all three must outlive it; the
// model is built over the same variety table.
TradeSettingsDialog::TradeSettingsDialog(TradeConfig& config, VarietyTable& varieties, Prompts& prompts,
                                         QWidget* parent)
    : QDialog(parent), m_config(config), m_table(varieties), m_model(varieties), m_prompts(prompts) {
    setWindowTitle(QString::fromUtf8("下单设置"));
    auto* tabs = new QTabWidget(this);
    tabs->addTab(makeBasicPage(), QString::fromUtf8("基本"));
    tabs->addTab(makeVarietyPage(), QString::fromUtf8("期货合约"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(buttons);
}

QWidget* TradeSettingsDialog::makeBasicPage() {
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    // Both pages are filled from the config as it stands when the sheet opens; nothing reads it
    // again until apply().
    const TradeSwitches& sw = m_config.switches();
    const TradeSystemSettings& sys = m_config.system();
    int row = 0, column = 0;
    for (std::size_t b = 0; b < TradeSwitches::kSize; ++b) {
        // These two bytes get a combo box and a spin box in the form below, so their m_boxes
        // entries stay null; apply() relies on that to write them from their own controls.
        if (b == TradeSwitches::RiskAlgorithm || b == TradeSwitches::ListFontSize) continue;
        auto* box = new QCheckBox(fromGbk(tradeSwitchLabel(b)), page);
        box->setChecked(sw.bytes[b] != 0);
        m_boxes[b] = box;
        if (b == TradeSwitches::OneKeyAutoCancel) {
            // "一键下单的报单," [n] "秒不成交则撤单"
            auto* line = new QHBoxLayout;
            // A stored 0 seconds is shown as 9; any other value is clamped into 1..100.
            m_autoCancel = spin(1, 100, sys.oneKeyAutoDelSecs == 0 ? 9 : sys.oneKeyAutoDelSecs, page);
            line->addWidget(box);
            line->addWidget(m_autoCancel);
            line->addWidget(new QLabel(QString::fromUtf8("秒不成交则撤单"), page));
            line->addStretch();
            grid->addLayout(line, row, column);
        } else {
            grid->addWidget(box, row, column);
        }
        // Two boxes per row: the third box shown lands in row 1, column 0.
        if (++column == 2) {
            column = 0;
            ++row;
        }
    }
    auto* form = new QFormLayout;
    m_risk = new QComboBox(page);
    m_risk->addItem(fromGbk(riskAlgorithmText(0)));
    m_risk->addItem(fromGbk(riskAlgorithmText(1)));
    // Any non-zero risk byte selects the second algorithm entry.
    m_risk->setCurrentIndex(sw.bytes[TradeSwitches::RiskAlgorithm] ? 1 : 0);
    form->addRow(fromGbk(tradeSwitchLabel(TradeSwitches::RiskAlgorithm)), m_risk);
    m_fontSize = spin(0, 2, sw.listFontSize(), page);
    form->addRow(fromGbk(tradeSwitchLabel(TradeSwitches::ListFontSize)), m_fontSize);
    m_priceDigits = spin(0, 9, sys.priceMaskDigits, page);
    form->addRow(QString::fromUtf8("价格输入框默认修改位数:"), m_priceDigits);
    m_oppositeTicks = spin(0, 100, sys.priceMoreDots, page);
    form->addRow(QString::fromUtf8("对价时超价点数:"), m_oppositeTicks);
    m_ownTicks = spin(0, 100, sys.guajiaMoreDots, page);
    form->addRow(QString::fromUtf8("挂价时超价点数:"), m_ownTicks);
    m_focus = new QComboBox(page);
    for (int i = 0; i < 8; ++i) m_focus->addItem(fromGbk(orderFocusText(i)));
    m_focus->setCurrentIndex(sys.wtFocus);
    form->addRow(QString::fromUtf8("下单后光标停留位置"), m_focus);
    // row + 1 puts the form below the last switch row, whether or not that row holds two boxes;
    // the form spans both columns.
    grid->addLayout(form, row + 1, 0, 1, 2);
    return page;
}

QWidget* TradeSettingsDialog::makeVarietyPage() {
    auto* page = new QWidget(this);
    m_varieties = new QTableWidget(page);
    m_varieties->setColumnCount(8);
    QStringList headers;
    for (const char* h : {"交易所", "代码", "最小价位", "每手量", "默认手数", "默认止损", "默认止盈", "默认追踪止损"})
        headers << QString::fromUtf8(h);
    m_varieties->setHorizontalHeaderLabels(headers);
    // The table is read-only: values change only through the double-click editor, which gets the
    // clicked row index.
    m_varieties->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_varieties->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_varieties->verticalHeader()->hide();
    connect(m_varieties, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { openVarietyEditor(row); });
    fillVarieties();
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(m_varieties);
    return page;
}

// Rebuilds every row from a fresh copy of the model's rows, so table row r and model row r always
// match, which openVarietyEditor relies on.
void TradeSettingsDialog::fillVarieties() {
    const auto rows = m_model.rows();
    m_varieties->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const auto& v = rows[static_cast<std::size_t>(r)];
        const QString cells[] = {fromGbk(v.exchange),          QString::fromStdString(v.code),
                                 QString::fromStdString(v.tick), QString::number(v.multiplier),
                                 QString::number(v.lots),        QString::number(v.stopLoss),
                                 QString::number(v.takeProfit),  QString::number(v.trailingStop)};
        for (int c = 0; c < 8; ++c) m_varieties->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
}

void TradeSettingsDialog::openVarietyEditor(int row) {
    // Rows are read again here so that the index is checked against the model's current size; an
    // out-of-range row does nothing.
    const auto rows = m_model.rows();
    if (row < 0 || static_cast<std::size_t>(row) >= rows.size()) return;
    const auto& v = rows[static_cast<std::size_t>(row)];
    QDialog editor(this);
    editor.setWindowTitle(fromGbk(m_model.editTitle(row)));
    auto* form = new QFormLayout(&editor);
    // Each default is limited to 0..kMaxDefault by its spin box before the model sees it.
    auto* lots = spin(0, VarietyDefaultsModel::kMaxDefault, v.lots, &editor);
    auto* stop = spin(0, VarietyDefaultsModel::kMaxDefault, v.stopLoss, &editor);
    auto* take = spin(0, VarietyDefaultsModel::kMaxDefault, v.takeProfit, &editor);
    auto* trail = spin(0, VarietyDefaultsModel::kMaxDefault, v.trailingStop, &editor);
    form->addRow(QString::fromUtf8("默认下单手数"), lots);
    form->addRow(QString::fromUtf8("默认止损点数"), stop);
    form->addRow(QString::fromUtf8("默认止盈点数"), take);
    form->addRow(QString::fromUtf8("默认追踪止损点数"), trail);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &editor);
    connect(buttons, &QDialogButtonBox::accepted, &editor, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &editor, &QDialog::reject);
    form->addRow(buttons);
    // Only an accepted editor passes values on; Cancel leaves the variety untouched.
    if (editor.exec() == QDialog::Accepted)
        editVariety(row, VarietyDefaults{lots->value(), stop->value(), take->value(), trail->value()});
}

bool TradeSettingsDialog::editVariety(int row, const VarietyDefaults& values) {
    // An empty string from setDefaults means success; anything else is shown as a warning and the
    // table is not refilled.
    if (auto err = m_model.setDefaults(row, values); !err.empty()) {
        m_prompts.message(err, "下单设置", Prompts::Icon::Warning);
        return false;
    }
    fillVarieties();
    return true;
}

// Builds the new switch bytes from the old ones: each byte with a check box takes its box, then
// the risk and font-size bytes take their controls. applySheet then settles the result against the
// old bytes, so what is saved can differ from what the boxes showed. The system numbers start from
// the current config, so fields not on this page keep their values.
bool TradeSettingsDialog::apply() {
    const TradeSwitches before = m_config.switches();
    TradeSwitches after = before;
    for (std::size_t b = 0; b < TradeSwitches::kSize; ++b)
        if (m_boxes[b]) after.bytes[b] = m_boxes[b]->isChecked() ? 1 : 0;
    after.bytes[TradeSwitches::RiskAlgorithm] = static_cast<std::uint8_t>(m_risk->currentIndex() == 1 ? 1 : 0);
    after.bytes[TradeSwitches::ListFontSize] = static_cast<std::uint8_t>(m_fontSize->value());
    after = TradeSwitches::applySheet(before, after);
    TradeSystemSettings sys = m_config.system();
    sys.oneKeyAutoDelSecs = m_autoCancel->value();
    sys.priceMaskDigits = m_priceDigits->value();
    sys.priceMoreDots = m_oppositeTicks->value();
    sys.guajiaMoreDots = m_ownTicks->value();
    sys.wtFocus = m_focus->currentIndex();
    // On a failed save nothing changes here: the flags keep their last values and the boxes keep
    // what the user set.
    if (auto err = m_config.saveSettings(after, sys); !err.empty()) {
        m_prompts.message(err, "下单设置", Prompts::Icon::Error);
        return false;
    }
    // The flags compare the saved bytes with those from before this apply, so an OK with no change
    // to them resets both to false.
    m_riskChanged = after.bytes[TradeSwitches::RiskAlgorithm] != before.bytes[TradeSwitches::RiskAlgorithm];
    m_fontSizeChanged = after.bytes[TradeSwitches::ListFontSize] != before.bytes[TradeSwitches::ListFontSize];
    // The side effects show on the boxes too.
    for (std::size_t b = 0; b < TradeSwitches::kSize; ++b)
        if (m_boxes[b]) m_boxes[b]->setChecked(after.bytes[b] != 0);
    return true;
}

void TradeSettingsDialog::done(int result) {
    // Only an accepted close writes; when apply() fails, QDialog::done is not called and the sheet
    // stays open for another try or Cancel.
    if (result == QDialog::Accepted && !apply()) return;
    QDialog::done(result);
}

}  // namespace lq
