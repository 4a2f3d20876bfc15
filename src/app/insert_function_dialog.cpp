/*
 * Lets the user pick a function from the catalogue. The model is built from the catalogue. The
 * type list fills the function list, and each function item carries its model index. The current
 * function item decides the explanation text, whether OK is enabled, and what chosenText()
 * returns.
 */
#include "app/insert_function_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/qt_text.h"

namespace lq {

InsertFunctionDialog::InsertFunctionDialog(formula::FunctionCatalogue catalogue, QWidget* parent)
    : QDialog(parent),
      m_model(std::move(catalogue)),
      m_types(new QListWidget(this)),
      m_functions(new QListWidget(this)),
      m_explanation(new QPlainTextEdit(this)) {
    setWindowTitle(QStringLiteral("插入函数"));
    resize(640, 460);
    m_explanation->setReadOnly(true);
    m_explanation->setMaximumHeight(120);
    m_types->setMaximumWidth(160);
    for (const auto& t : m_model.types()) m_types->addItem(q(t));

    auto* lists = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("函数类型"), this));
    left->addWidget(m_types);
    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel(QStringLiteral("函数"), this));
    right->addWidget(m_functions);
    lists->addLayout(left);
    lists->addLayout(right, 1);

    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(lists, 1);
    layout->addWidget(new QLabel(QStringLiteral("函数说明"), this));
    layout->addWidget(m_explanation);
    layout->addWidget(buttons);

    connect(m_types, &QListWidget::currentRowChanged, this, [this](int row) { showType(row); });
    connect(m_functions, &QListWidget::currentRowChanged, this, [this] { showFunction(); });
    // A double-click has already made the clicked item current, so accepting inserts that
    // function.
    connect(m_functions, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
    // Selecting row 0 fires currentRowChanged, which fills the function list. The explicit
    // showFunction covers an empty type list, where no signal fires and OK must stay disabled.
    m_types->setCurrentRow(0);
    showFunction();
}

void InsertFunctionDialog::showType(int row) {
    m_functions->clear();
    // Row -1 arrives when the type list has no current row. The function list is then left empty.
    if (row < 0) return;
    for (const std::size_t fn : m_model.functions(static_cast<std::size_t>(row))) {
        auto* item = new QListWidgetItem(q(m_model.label(fn)), m_functions);
        item->setData(Qt::UserRole, static_cast<qulonglong>(fn));
    }
    // The first function is preselected so OK has something to insert.
    if (m_functions->count() > 0) m_functions->setCurrentRow(0);
    showFunction();
}

void InsertFunctionDialog::showFunction() {
    const QListWidgetItem* item = m_functions->currentItem();
    m_ok->setEnabled(item != nullptr);
    // No current item means a blank explanation and OK disabled.
    m_explanation->setPlainText(item ? q(m_model.explanation(item->data(Qt::UserRole).toULongLong())) : QString());
}

QString InsertFunctionDialog::chosenText() const {
    const QListWidgetItem* item = m_functions->currentItem();
    return item ? q(m_model.insertText(item->data(Qt::UserRole).toULongLong())) : QString();
}

}  // namespace lq
