#pragma once
// "自定义周期设置": asks for the custom minute count of the chart's custom period (2–1439), with
// the note on choosing it. The days and seconds of the setting are kept, not offered.

#include <QDialog>

class QSpinBox;

namespace lq {

class PeriodFlexDialog : public QDialog {
    Q_OBJECT
public:
    PeriodFlexDialog(int minutes, QWidget* parent = nullptr);
    int minutes() const;
    QSpinBox* minutesBox() const { return m_minutes; }

private:
    QSpinBox* m_minutes = nullptr;
};

}  // namespace lq
