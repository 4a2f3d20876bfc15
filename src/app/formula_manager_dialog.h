#pragma once
// The formula manager window in its three modes: "指标公式管理器" (menu "新建", "修改", "删除",
// "口令设置", "批量导入"), "选择公式指标" and "选择复合字段" (the parameter row, and the data
// source or the field boxes, then OK returns the choice). The rules live in FormulaManagerModel;
// the password questions go through Prompts. The editor opens window-modal on top of it.

#include <QDialog>
#include <QPointer>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "app/formula_editor_dialog.h"
#include "app/formula_session.h"
#include "formula/editor_model.h"
#include "formula/manager_model.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenuBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace lq {

struct ManagerOptions {
    formula::ManagerMode mode = formula::ManagerMode::Manage;
    bool tickChart = false;    // a tick chart may pick tick-only formulas
    bool spreadChart = false;  // shows "数据来源:"
};

class FormulaManagerDialog : public QDialog {
    Q_OBJECT
public:
    // `session` must be open (FormulaSession::open).
    FormulaManagerDialog(FormulaSession& session, Prompts& prompts, ManagerOptions options = {}, QWidget* parent = nullptr);
    ~FormulaManagerDialog() override;

    // Rebuilds the tree from the store, keeping the current formula when it is still there.
    void refresh();
    // Makes `item` the current formula; false when the tree does not show it.
    bool setCurrentItem(int item);
    // The formula under the cursor; -1 for a group or nothing.
    int currentItem() const;

    // The menu actions and buttons of manage mode.
    void newFormula();
    void editFormula();
    // "删除": a user formula, after the same rights check as editing and the user's yes.
    void deleteFormula();
    void setPassword();
    void importFormulas();
    void importFile(const QString& path);
    // OK (or a double click) in a selection mode: on success the dialog is accepted.
    bool choose();
    const std::optional<formula::Selection>& selection() const { return m_selection; }

    // The file picker of "批量导入"; tests replace it.
    std::function<QString()> chooseImportFile;

    formula::FormulaManagerModel& model() { return m_model; }
    QTreeWidget* tree() const { return m_tree; }
    QMenuBar* menuBar() const { return m_menuBar; }
    QAction* action(const QString& text) const;
    QPushButton* okButton() const { return m_ok; }
    QLineEdit* parameterBox(int i) const { return m_paramBoxes.at(static_cast<std::size_t>(i)); }
    QLabel* parameterLabel(int i) const { return m_paramLabels.at(static_cast<std::size_t>(i)); }
    QComboBox* dataSourceBox() const { return m_dataSource; }
    QLineEdit* fieldNameBox() const { return m_fieldName; }
    QLineEdit* fieldDecimalsBox() const { return m_fieldDecimals; }
    FormulaEditorDialog* editor() const { return m_editor; }

private:
    void buildMenu();
    void buildSelectionRow(QVBoxLayout* layout);
    void addNode(QTreeWidgetItem* parent, const formula::ManagerTreeNode& node);
    void currentChanged();
    void activated(QTreeWidgetItem* item);
    void openEditor(std::unique_ptr<formula::FormulaEditorModel> model);
    bool storeWritable();
    int typeForNew() const;

    FormulaSession& m_session;
    Prompts& m_prompts;
    ManagerOptions m_options;
    formula::FormulaManagerModel m_model;
    QTreeWidget* m_tree = nullptr;
    QMenuBar* m_menuBar = nullptr;
    QPushButton* m_ok = nullptr;
    std::array<QLabel*, formula::kMaxParams> m_paramLabels{};
    std::array<QLineEdit*, formula::kMaxParams> m_paramBoxes{};
    QComboBox* m_dataSource = nullptr;
    QLineEdit* m_fieldName = nullptr;
    QLineEdit* m_fieldDecimals = nullptr;
    QPointer<FormulaEditorDialog> m_editor;
    std::optional<formula::Selection> m_selection;
};

}  // namespace lq
