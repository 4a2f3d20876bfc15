#pragma once
// "下单设置": the trade settings sheet with the pages "基本" (the switches of TaBaseCfg.dat and the
// numbers of LqTrade.ini's "System" section) and "期货合约" (the per-variety order defaults of
// FutVarityCli.dat). OK writes what changed; a variety's defaults are written as soon as its edit
// dialog is accepted.

#include <QDialog>

#include <array>

#include "trading/trade_config.h"
#include "trading/variety_defaults_model.h"

class QCheckBox;
class QComboBox;
class QSpinBox;
class QTableWidget;

namespace lq {

class Prompts;

class TradeSettingsDialog : public QDialog {
    Q_OBJECT
public:
    TradeSettingsDialog(TradeConfig& config, VarietyTable& varieties, Prompts& prompts, QWidget* parent = nullptr);

    // The controls, for tests.
    QCheckBox* switchBox(std::size_t byte) const { return byte < m_boxes.size() ? m_boxes[byte] : nullptr; }
    QComboBox* riskBox() const { return m_risk; }
    QSpinBox* fontSizeBox() const { return m_fontSize; }
    QSpinBox* autoCancelSecondsBox() const { return m_autoCancel; }
    QSpinBox* priceDigitsBox() const { return m_priceDigits; }
    QSpinBox* oppositeTicksBox() const { return m_oppositeTicks; }
    QSpinBox* ownTicksBox() const { return m_ownTicks; }
    QComboBox* focusBox() const { return m_focus; }
    QTableWidget* varietyTable() const { return m_varieties; }

    // Writes the sheet (the OK button); false with a message when a file could not be written.
    bool apply();
    // The variety edit dialog's OK for a row; false with a message when refused.
    bool editVariety(int row, const VarietyDefaults& values);
    // Whether the last OK changed the risk-degree algorithm or the list font size (the trade
    // window then refreshes funds or rebuilds its columns).
    bool riskChanged() const { return m_riskChanged; }
    bool fontSizeChanged() const { return m_fontSizeChanged; }

    void done(int result) override;

private:
    QWidget* makeBasicPage();
    QWidget* makeVarietyPage();
    void fillVarieties();
    void openVarietyEditor(int row);

    TradeConfig& m_config;
    VarietyTable& m_table;
    VarietyDefaultsModel m_model;
    Prompts& m_prompts;
    std::array<QCheckBox*, TradeSwitches::kSize> m_boxes{};
    QComboBox* m_risk = nullptr;
    QSpinBox* m_fontSize = nullptr;
    QSpinBox* m_autoCancel = nullptr;
    QSpinBox* m_priceDigits = nullptr;
    QSpinBox* m_oppositeTicks = nullptr;
    QSpinBox* m_ownTicks = nullptr;
    QComboBox* m_focus = nullptr;
    QTableWidget* m_varieties = nullptr;
    bool m_riskChanged = false;
    bool m_fontSizeChanged = false;
};

}  // namespace lq
