#pragma once
// "插入函数": the function types ("全部" first), the functions of the chosen type with their short
// notes, and the explanation of the chosen function. On OK the editor inserts chosenText().

#include <QDialog>

#include "formula/insert_function_model.h"

class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace lq {

class InsertFunctionDialog : public QDialog {
    Q_OBJECT
public:
    InsertFunctionDialog(formula::FunctionCatalogue catalogue, QWidget* parent = nullptr);

    QListWidget* typeList() const { return m_types; }
    QListWidget* functionList() const { return m_functions; }
    QPlainTextEdit* explanationBox() const { return m_explanation; }
    QPushButton* okButton() const { return m_ok; }
    // The identifier text of the chosen function; empty when none is chosen.
    QString chosenText() const;

private:
    void showType(int row);
    void showFunction();

    formula::InsertFunctionModel m_model;
    QListWidget* m_types;
    QListWidget* m_functions;
    QPlainTextEdit* m_explanation;
    QPushButton* m_ok;
};

}  // namespace lq
