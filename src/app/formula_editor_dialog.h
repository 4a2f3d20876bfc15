#pragma once
// "指标公式编辑器": name, description, type, "加密", the six parameter rows, the display settings,
// the source with its line numbers, the compile result box and the buttons "插入函数",
// "测试公式", "用法注释", OK and cancel. The rules live in FormulaEditorModel; this binds the
// widgets to it. A message in the result box marks its line; clicking it puts the cursor there.

#include <QDialog>
#include <QPointer>
#include <memory>

#include "app/formula_session.h"
#include "app/insert_function_dialog.h"
#include "formula/editor_model.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;
class QWidget;

namespace lq {

class FormulaSourceEdit;

class FormulaEditorDialog : public QDialog {
    Q_OBJECT
public:
    FormulaEditorDialog(FormulaSession& session, Prompts& prompts, std::unique_ptr<formula::FormulaEditorModel> model,
                        QWidget* parent = nullptr);
    ~FormulaEditorDialog() override;

    // "测试公式": true when the formula compiles.
    bool test();
    // OK: saves and closes; false keeps the editor open with the reason in the result box.
    bool save();
    // "插入函数": opens the function list (window-modal); its OK inserts at the cursor.
    void openInsertFunction();
    // "用法注释": opens the usage-notes box (window-modal).
    void openNotes();
    // Clicking row `row` of the result box.
    void showMessage(int row);
    // Cancel (and Escape, and closing the window): asks first when something was changed.
    void reject() override;
    bool modified() const { return m_modified; }

    formula::FormulaEditorModel& model() { return *m_model; }
    // The store index of the formula after a save (-1 for a new one not saved yet).
    int savedIndex() const { return m_model->index(); }

    QLineEdit* nameEdit() const { return m_name; }
    QLineEdit* descriptionEdit() const { return m_description; }
    QComboBox* typeBox() const { return m_type; }
    QCheckBox* encryptedBox() const { return m_encrypted; }
    QTableWidget* paramTable() const { return m_params; }
    QLineEdit* axisEdit() const { return m_axis; }
    QWidget* displayRow() const { return m_display; }
    FormulaSourceEdit* sourceEdit() const { return m_source; }
    QGroupBox* resultBox() const { return m_resultBox; }
    QListWidget* messageList() const { return m_messages; }
    QPushButton* button(const QString& text) const;
    InsertFunctionDialog* insertDialog() const { return m_insert; }
    QDialog* notesDialog() const { return m_notesDialog; }

private:
    void buildWidgets();
    void showFields();
    void gatherFields();
    void showResult();
    void updateDisplayRow();

    FormulaSession& m_session;
    Prompts& m_prompts;
    std::unique_ptr<formula::FormulaEditorModel> m_model;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_description = nullptr;
    QComboBox* m_type = nullptr;
    QCheckBox* m_encrypted = nullptr;
    QTableWidget* m_params = nullptr;
    QWidget* m_display = nullptr;
    QLineEdit* m_axis = nullptr;
    QLineEdit* m_separators = nullptr;
    QLineEdit* m_decimals = nullptr;
    QComboBox* m_overlay = nullptr;
    QCheckBox* m_reverse = nullptr;
    FormulaSourceEdit* m_source = nullptr;
    QGroupBox* m_resultBox = nullptr;
    QListWidget* m_messages = nullptr;
    QPointer<InsertFunctionDialog> m_insert;
    QPointer<QDialog> m_notesDialog;
    bool m_modified = false;
};

}  // namespace lq
