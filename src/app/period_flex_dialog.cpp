/*
 * Shows a spin box for the custom period's minute count, bounded by the range of
 * PeriodFlexSetting, with the setting's note below it. The caller runs the dialog and then reads
 * minutes().
 */
#include "app/period_flex_dialog.h"

#include <QDialogButtonBox>
#include <algorithm>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include "history/period_flex.h"

namespace lq {

PeriodFlexDialog::PeriodFlexDialog(int minutes, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("periodFlexDialog"));
    setWindowTitle(QStringLiteral("自定义周期设置"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_minutes = new QSpinBox(this);
    m_minutes->setObjectName(QStringLiteral("customMinutes"));
    // The box takes nothing outside the range, so the setting never gets a length it refuses.
    m_minutes->setRange(PeriodFlexSetting::kMinMinutes, PeriodFlexSetting::kMaxMinutes);
    // A minutes argument below the range opens at kMinMinutes and one above it at kMaxMinutes, so
    // the box always starts on a value it accepts.
    m_minutes->setValue(std::clamp(minutes, PeriodFlexSetting::kMinMinutes, PeriodFlexSetting::kMaxMinutes));
    m_minutes->setSuffix(QStringLiteral(" 分钟"));
    form->addRow(QStringLiteral("分钟周期(%1-%2):").arg(PeriodFlexSetting::kMinMinutes).arg(PeriodFlexSetting::kMaxMinutes),
                 m_minutes);
    layout->addLayout(form);
    auto* note = new QLabel(QString::fromUtf8(PeriodFlexSetting::kNote), this);
    note->setWordWrap(true);
    layout->addWidget(note);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // With the number selected, the first keystroke replaces it rather than adding to it.
    m_minutes->selectAll();
}

// The box's range keeps this value within kMinMinutes to kMaxMinutes.
int PeriodFlexDialog::minutes() const { return m_minutes->value(); }

}  // namespace lq
