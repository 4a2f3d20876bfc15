// "下单设置" offscreen: OK writes the switches with their side effects and the changed numbers; a
// variety's defaults are written into its entry of FutVarityCli.dat.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QTableWidget>

#include <filesystem>

#include "app/trade_settings_dialog.h"
#include "platform/paths.h"
#include "platform/prompts.h"

namespace lq {
namespace {

namespace fs = std::filesystem;

TEST(TradeSettingsDialogTest, OkWritesSwitchesAndNumbersAndVarietyEditsTheFile) {
    // A directory named by the process id keeps parallel runs apart; clearing it first stops files
    // left by an earlier run from changing what load reads.
    const fs::path dir = fs::temp_directory_path() / ("lq_tradesettings_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_TRUE(writeFileAtomic(dir / "LqTrade.ini", "[TradeBroke]\na=0 1\n[System]\nOnekeyWtAutoDelSecs=150\n").empty());
    TradeConfig config(dir);
    config.load();
    VarietyTable table(config.varietyPath());
    VarietyTradeParams cu;
    cu.prefix = {'0', 'c', 'u', '2'};
    cu.code1 = 'c';
    cu.code2 = 'u';
    cu.priceTick = 10;
    cu.multiplier = 5;
    cu.defaultLots = 1;
    table.entries() = {cu};
    // Saving the single copper entry puts it on disk, so the dialog and the reread below both
    // start from this one row.
    ASSERT_TRUE(table.save().empty());
    ScriptedPrompts prompts;

    TradeSettingsDialog dialog(config, table, prompts);
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("下单设置"));
    EXPECT_EQ(dialog.autoCancelSecondsBox()->value(), 9);  // 150 read as 9
    dialog.switchBox(TradeSwitches::Minimal)->setChecked(true);
    dialog.riskBox()->setCurrentIndex(1);
    dialog.oppositeTicksBox()->setValue(3);
    // done(Accepted) takes the OK path without a modal loop, so every write has happened by the
    // next line.
    dialog.done(QDialog::Accepted);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.riskChanged());

    const auto saved = TradeSwitches::load(config.switchesPath());
    EXPECT_TRUE(saved.on(TradeSwitches::Minimal));
    EXPECT_TRUE(saved.on(TradeSwitches::HideFakFok));  // turned on with it
    EXPECT_EQ(saved.risk(), RiskSetting::EquityOverMargin);
    EXPECT_EQ(Profile(config.iniPath()).getInt("System", "PriceMoreDots", -1), 3);
    // The dialog's own HideTicketQuotes box also shows checked after OK with Minimal on.
    EXPECT_TRUE(dialog.switchBox(TradeSwitches::HideTicketQuotes)->isChecked());

    ASSERT_EQ(dialog.varietyTable()->rowCount(), 1);
    // Column 2 shows the price tick of 10 with three decimals.
    EXPECT_EQ(dialog.varietyTable()->item(0, 2)->text(), "10.000");
    // A default of 5000 lots is refused: one prompt is asked and nothing is written.
    EXPECT_FALSE(dialog.editVariety(0, {5000, 0, 0, 0}));
    EXPECT_EQ(prompts.asked.size(), 1U);
    EXPECT_TRUE(dialog.editVariety(0, {4, 30, 60, 20}));
    EXPECT_EQ(dialog.varietyTable()->item(0, 4)->text(), "4");
    // A separate table reading the file shows the accepted edit reached disk, not just the
    // dialog's copy.
    VarietyTable reread(config.varietyPath());
    ASSERT_TRUE(reread.load().empty());
    EXPECT_EQ(reread.entries()[0].defaultLots, 4);
    EXPECT_EQ(reread.entries()[0].defaultTrailingStop, 20);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace lq
