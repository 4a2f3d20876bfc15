/*
 * Edits one indicator formula in a dialog over a FormulaEditorModel. showFields() copies the
 * model's fields into the widgets and gatherFields() copies them back, upper-casing through the
 * model and showing the normalised source again. Test and OK first check that every named
 * parameter has numeric limits, then let the model compile or save and list its messages, each one
 * linked to its source line. Cancel asks before dropping changes, which are tracked from the
 * moment the fields are first shown.
 */
#include "app/formula_editor_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextDocument>
#include <QVBoxLayout>

#include "app/formula_source_edit.h"
#include "app/insert_function_dialog.h"
#include "app/qt_text.h"
#include "platform/gbk.h"

namespace lq {
namespace {

// Formula files keep Windows line ends; the text box works with '\n'.
QString toBox(const std::string& utf8) { return q(utf8).replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }
// The reverse of toBox(), applied before anything is stored or compiled.
std::string fromBox(QString text) { return text.replace(QStringLiteral("\n"), QStringLiteral("\r\n")).toStdString(); }

// Seven significant digits, enough to show a float parameter without noise digits.
QString number(float v) { return QString::number(static_cast<double>(v), 'g', 7); }

// Saved and CompileFailed map to empty text: nothing is added for success, and a failed compile
// already shows its own messages.
const char* statusText(formula::SaveStatus s) {
    switch (s) {
        case formula::SaveStatus::Saved: return "";
        case formula::SaveStatus::DuplicateName: return "指标ID重复";
        case formula::SaveStatus::BadName: return "公式名称无效:最多8个字符,只能用字母、数字、下划线或汉字!";
        case formula::SaveStatus::NotWritable: return "公式库文件无法读取,不能保存!";
        case formula::SaveStatus::NoSuchFormula:
        case formula::SaveStatus::NoBlock: return "该公式的数据已损坏,不能保存!";
        case formula::SaveStatus::WriteFailed: return "写公式文件失败!";
        case formula::SaveStatus::CompileFailed: return "";
        case formula::SaveStatus::SourceWriteFailed: return "公式已保存,但写公式源文件失败!";
        case formula::SaveStatus::Protected: return "系统公式不能删除!";
    }
    return "";
}

// The parameter table's columns; kParamColumns is their count.
enum ParamColumn { kColName, kColMin, kColMax, kColDef, kColComment, kParamColumns };

// Keeps a line edit upper case as the user types, the cursor where it was.
void upperCaseAsTyped(QLineEdit* edit) {
    // textEdited fires only for user edits, so the setText() below does not trigger it again.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
        const QString upper = text.toUpper();
        if (upper == text) return;
        const int pos = edit->cursorPosition();
        edit->setText(upper);
        edit->setCursorPosition(pos);
    });
}

// A parameter row with a name needs numbers in its three value cells; toFloat() would read a typo
// as 0 and store it silently.
QString badParameterCell(const QTableWidget* table) {
    for (int r = 0; r < table->rowCount(); ++r) {
        const QTableWidgetItem* name = table->item(r, kColName);
        // Rows without a name are unused and may hold anything.
        if (!name || name->text().trimmed().isEmpty()) continue;
        for (int c = kColMin; c <= kColDef; ++c) {
            const QTableWidgetItem* item = table->item(r, c);
            bool ok = false;
            // A missing cell leaves ok false and counts as not a number.
            if (item) item->text().trimmed().toFloat(&ok);
            if (!ok) return QStringLiteral("参数%1的%2不是数字!").arg(name->text().trimmed(),
                                                                   table->horizontalHeaderItem(c)->text());
        }
    }
    return {};
}

}  // namespace

FormulaEditorDialog::FormulaEditorDialog(FormulaSession& session, Prompts& prompts,
                                         std::unique_ptr<formula::FormulaEditorModel> model, QWidget* parent)
    : QDialog(parent), m_session(session), m_prompts(prompts), m_model(std::move(model)) {
    setWindowTitle(QStringLiteral("指标公式编辑器"));
    resize(820, 720);
    buildWidgets();
    showFields();
    // Any change after the fields were shown counts as an edit that cancel would throw away.
    auto touched = [this] { m_modified = true; };
    // Connected only after showFields(), so filling the widgets does not count as an edit.
    for (QLineEdit* e : {m_name, m_description, m_axis, m_separators, m_decimals}) connect(e, &QLineEdit::textEdited, this, touched);
    // activated and clicked fire only for user actions, not for the values set by showFields().
    for (QComboBox* c : {m_type, m_overlay}) connect(c, &QComboBox::activated, this, touched);
    for (QCheckBox* c : {m_encrypted, m_reverse}) connect(c, &QCheckBox::clicked, this, touched);
    connect(m_params, &QTableWidget::itemChanged, this, touched);
    connect(m_source->document(), &QTextDocument::contentsChanged, this, touched);
}

// Both the cancel button and Esc come here; the question is asked only when something was edited.
void FormulaEditorDialog::reject() {
    if (m_modified && !m_prompts.yesNo("公式已修改,放弃修改吗?", "指标公式编辑器")) return;
    QDialog::reject();
}

FormulaEditorDialog::~FormulaEditorDialog() = default;

void FormulaEditorDialog::buildWidgets() {
    m_name = new QLineEdit(this);
    m_name->setMaxLength(static_cast<int>(formula::kMaxNameBytes));
    upperCaseAsTyped(m_name);
    m_description = new QLineEdit(this);
    m_description->setMaxLength(static_cast<int>(formula::kMaxDescriptionBytes));
    m_type = new QComboBox(this);
    const auto& cfg = m_session.config();
    for (std::size_t c = 0; c < cfg.categories.size(); ++c) {
        // When sub-types exist, they take the place of the first category in the list; every item
        // carries its type number as data.
        if (c == 0 && !cfg.subTypes.empty()) {
            for (const auto& [name, type] : cfg.subTypes) m_type->addItem(q(gbkToUtf8(name)), type);
        } else {
            m_type->addItem(q(gbkToUtf8(cfg.categories[c].name)), cfg.categories[c].type);
        }
    }
    m_encrypted = new QCheckBox(QStringLiteral("加密"), this);

    auto* head = new QGridLayout;
    head->addWidget(new QLabel(QStringLiteral("公式名称"), this), 0, 0);
    head->addWidget(m_name, 0, 1);
    head->addWidget(new QLabel(QStringLiteral("公式描述"), this), 0, 2);
    head->addWidget(m_description, 0, 3);
    head->addWidget(new QLabel(QStringLiteral("公式类型"), this), 1, 0);
    head->addWidget(m_type, 1, 1);
    head->addWidget(m_encrypted, 1, 3);
    head->setColumnStretch(3, 1);

    // One row for each possible parameter; about six rows are visible at 22 pixels each, plus the
    // header.
    m_params = new QTableWidget(static_cast<int>(formula::kMaxParams), kParamColumns, this);
    m_params->setHorizontalHeaderLabels({QStringLiteral("参数"), QStringLiteral("最小"), QStringLiteral("最大"),
                                         QStringLiteral("缺省"), QStringLiteral("注释")});
    m_params->horizontalHeader()->setSectionResizeMode(kColComment, QHeaderView::Stretch);
    m_params->verticalHeader()->setDefaultSectionSize(22);
    m_params->setFixedHeight(22 * 6 + m_params->horizontalHeader()->sizeHint().height() + 4);
    // Upper-cases parameter names; the setText() fires itemChanged again, but then the text is
    // already upper case and nothing changes.
    connect(m_params, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (item->column() != kColName) return;
        const QString upper = item->text().toUpper();
        if (upper != item->text()) item->setText(upper);
    });

    m_display = new QWidget(this);
    m_axis = new QLineEdit(m_display);
    m_axis->setMaxLength(40);
    m_separators = new QLineEdit(m_display);
    m_separators->setMaxLength(30);
    m_decimals = new QLineEdit(m_display);
    // One character: a digit, P for the instrument's price decimals, or empty for automatic.
    m_decimals->setMaxLength(1);
    m_decimals->setMaximumWidth(40);
    m_decimals->setToolTip(QStringLiteral("P: 同合约价格小数位; 空: 自动"));
    m_overlay = new QComboBox(m_display);
    m_overlay->addItems({QStringLiteral("不叠加"), QStringLiteral("蜡烛线"), QStringLiteral("美国线")});
    m_reverse = new QCheckBox(QStringLiteral("纵向反转显示"), m_display);
    auto* display = new QGridLayout(m_display);
    display->setContentsMargins(0, 0, 0, 0);
    display->addWidget(new QLabel(QStringLiteral("坐标线,最多7条  (可:#条数 最小 最大刻度)"), m_display), 0, 0);
    display->addWidget(m_axis, 0, 1, 1, 3);
    display->addWidget(new QLabel(QStringLiteral("额外Y轴分界,最多4条(空自动,空格隔开,上同)"), m_display), 1, 0);
    display->addWidget(m_separators, 1, 1, 1, 3);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("小数位"), m_display));
    row->addWidget(m_decimals);
    row->addWidget(new QLabel(QStringLiteral("叠加"), m_display));
    row->addWidget(m_overlay);
    row->addWidget(m_reverse);
    row->addStretch(1);
    display->addLayout(row, 2, 0, 1, 4);
    // The display row is shown or hidden by formula type; see updateDisplayRow().
    connect(m_type, &QComboBox::currentIndexChanged, this, [this] { updateDisplayRow(); });

    m_source = new FormulaSourceEdit(this);
    m_resultBox = new QGroupBox(QStringLiteral("编译结果"), this);
    m_messages = new QListWidget(m_resultBox);
    m_messages->setMaximumHeight(90);
    auto* resultLayout = new QVBoxLayout(m_resultBox);
    resultLayout->setContentsMargins(4, 4, 4, 4);
    resultLayout->addWidget(m_messages);
    connect(m_messages, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { showMessage(m_messages->row(item)); });
    connect(m_messages, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { showMessage(m_messages->row(item)); });

    auto* buttons = new QHBoxLayout;
    // autoDefault is off so Enter in a field does not press one of these buttons.
    auto add = [&](const char* text, auto slot) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b);
        return b;
    };
    QPushButton* insert = add("插入函数", [this] { openInsertFunction(); });
    // Without a catalogue the button stays disabled and its tooltip gives the reason.
    insert->setEnabled(m_session.catalogue().has_value());
    if (!m_session.catalogue()) insert->setToolTip(q(m_session.catalogueError()));
    add("测试公式", [this] { test(); });
    add("用法注释", [this] { openNotes(); });
    buttons->addStretch(1);
    add("确定", [this] { save(); });
    add("取消", [this] { reject(); });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addWidget(m_params);
    layout->addWidget(m_display);
    layout->addWidget(new QLabel(QStringLiteral("公式源码"), this));
    layout->addWidget(m_source, 1);
    layout->addWidget(m_resultBox);
    layout->addLayout(buttons);
}

// Finds a button by its exact caption among the dialog's direct children; nullptr when none
// matches.
QPushButton* FormulaEditorDialog::button(const QString& text) const {
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->text() == text && b->parent() == this) return b;
    return nullptr;
}

void FormulaEditorDialog::showFields() {
    const auto& f = m_model->fields;
    m_name->setText(q(f.name));
    m_description->setText(q(f.description));
    int at = m_type->findData(f.type);
    // A type not in the list gets an item of its own, so saving keeps the formula's type.
    if (at < 0) {
        m_type->addItem(QStringLiteral("类型%1").arg(f.type), f.type);
        at = m_type->count() - 1;
    }
    m_type->setCurrentIndex(at);
    m_encrypted->setChecked(f.encrypted);
    for (std::size_t i = 0; i < formula::kMaxParams; ++i) {
        const auto& p = f.params[i];
        // An unused parameter shows empty value cells rather than zeros.
        const bool used = !p.name.empty();
        const QString cells[kParamColumns] = {q(p.name), used ? number(p.min) : QString(), used ? number(p.max) : QString(),
                                              used ? number(p.def) : QString(), q(p.comment)};
        for (int c = 0; c < kParamColumns; ++c) m_params->setItem(static_cast<int>(i), c, new QTableWidgetItem(cells[c]));
    }
    m_axis->setText(q(f.axisLines));
    m_separators->setText(q(f.separators));
    m_decimals->setText(q(f.decimals));
    // An overlay outside 0..2 is shown as the first choice.
    m_overlay->setCurrentIndex(f.overlay >= 0 && f.overlay <= 2 ? f.overlay : 0);
    m_reverse->setChecked(f.reverse);
    m_source->setPlainText(toBox(f.source));
    updateDisplayRow();
}

void FormulaEditorDialog::updateDisplayRow() {
    // The model decides visibility from its type, so the combo's type is written into the model
    // first.
    m_model->fields.type = m_type->currentData().toInt();
    m_display->setVisible(m_model->displayFieldsVisible());
}

void FormulaEditorDialog::gatherFields() {
    auto& f = m_model->fields;
    f.name = m_name->text().trimmed().toStdString();
    f.description = m_description->text().toStdString();
    f.type = m_type->currentData().toInt();
    f.encrypted = m_encrypted->isChecked();
    for (std::size_t i = 0; i < formula::kMaxParams; ++i) {
        auto cell = [&](int c) {
            const QTableWidgetItem* item = m_params->item(static_cast<int>(i), c);
            return item ? item->text().trimmed() : QString();
        };
        auto& p = f.params[i];
        p.name = cell(kColName).toStdString();
        // toFloat() reads a bad cell as 0; test() and save() reject such rows with
        // badParameterCell() right after this.
        p.min = cell(kColMin).toFloat();
        p.max = cell(kColMax).toFloat();
        p.def = cell(kColDef).toFloat();
        p.comment = cell(kColComment).toStdString();
    }
    f.axisLines = m_axis->text().toStdString();
    f.separators = m_separators->text().toStdString();
    f.decimals = m_decimals->text().trimmed().toUpper().toStdString();
    f.overlay = m_overlay->currentIndex();
    f.reverse = m_reverse->isChecked();
    f.source = fromBox(m_source->toPlainText());
    // Upper-cases the fields in the model; the name and source are then shown again as they will
    // be used.
    m_model->normaliseCase();
    // Show what will be compiled: the upper-cased source, the cursor where it was.
    const QString normalised = toBox(f.source);
    if (normalised != m_source->toPlainText()) {
        const int pos = m_source->textCursor().position();
        m_source->setPlainText(normalised);
        QTextCursor c = m_source->textCursor();
        // The cursor is kept but clamped: at position 120 in a source now 100 characters long it
        // goes to 100.
        c.setPosition(std::min(pos, static_cast<int>(normalised.size())));
        m_source->setTextCursor(c);
    }
    m_name->setText(q(f.name));
}

bool FormulaEditorDialog::test() {
    gatherFields();
    // A bad parameter cell is the only message shown, and the model is not tested.
    if (const QString bad = badParameterCell(m_params); !bad.isEmpty()) {
        m_resultBox->setTitle(QStringLiteral("测试结果"));
        m_messages->clear();
        m_messages->addItem(bad);
        return false;
    }
    const bool ok = m_model->test();
    showResult();
    return ok;
}

bool FormulaEditorDialog::save() {
    gatherFields();
    if (const QString bad = badParameterCell(m_params); !bad.isEmpty()) {
        m_resultBox->setTitle(QStringLiteral("编译结果"));
        m_messages->clear();
        m_messages->addItem(bad);
        return false;
    }
    formula::SaveStatus status{};
    // On success the dialog is accepted directly, bypassing the question in reject().
    if (m_model->save(m_session.store(), &status)) {
        accept();
        return true;
    }
    showResult();
    // The save reason is added below any compile messages that showResult() listed.
    if (const std::string why = statusText(status); !why.empty()) {
        m_resultBox->setTitle(QStringLiteral("保存结果"));
        m_messages->addItem(q(why));
    }
    return false;
}

void FormulaEditorDialog::showResult() {
    m_resultBox->setTitle(m_model->resultCaption().empty() ? QStringLiteral("编译结果") : q(m_model->resultCaption()));
    m_messages->clear();
    const auto& messages = m_model->messages();
    // Empty lines are dropped, so line i pairs with message i; the verdict after the last message
    // gets no line data and no colour.
    const QStringList lines = q(m_model->resultText()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // The result text holds one line per compile message, in order, then the verdict.
    for (int i = 0; i < lines.size(); ++i) {
        // The compiler names a grammar fault in its own terms; the user reads it in Chinese.
        QString line = lines[i];
        line.replace(QStringLiteral("syntax error"), QStringLiteral("语法错误"));
        auto* item = new QListWidgetItem(line, m_messages);
        const auto n = static_cast<std::size_t>(i);
        if (n < messages.size()) {
            // The source line is stored on the item for showMessage().
            item->setData(Qt::UserRole, messages[n].line);
            item->setForeground(messages[n].severity == formula::Severity::Warning ? QColor(0x90, 0x60, 0) : QColor(0xc0, 0, 0));
        }
    }
    std::vector<FormulaSourceEdit::Mark> marks;
    // Each message marks its line in the source; true for every message that is not a warning.
    for (const auto& m : messages) marks.push_back({m.line, m.severity != formula::Severity::Warning});
    m_source->setMarks(marks);
    // The first message is selected and its line shown.
    if (!messages.empty()) {
        m_messages->setCurrentRow(0);
        m_source->goToLine(messages.front().line);
    }
}

void FormulaEditorDialog::showMessage(int row) {
    const QListWidgetItem* item = m_messages->item(row);
    if (!item) return;
    const QVariant line = item->data(Qt::UserRole);
    // Items without a stored line, such as the verdict or a parameter error, do nothing when
    // clicked.
    if (line.isValid()) m_source->goToLine(line.toInt());
}

void FormulaEditorDialog::openInsertFunction() {
    if (!m_session.catalogue()) {
        m_prompts.message(m_session.catalogueError(), {}, Prompts::Icon::Warning);
        return;
    }
    // Only one insert dialog at a time; while m_insert is set it is raised instead.
    if (m_insert) {
        m_insert->raise();
        return;
    }
    m_insert = new InsertFunctionDialog(*m_session.catalogue(), this);
    m_insert->setAttribute(Qt::WA_DeleteOnClose);
    // The chosen text goes in at the source's cursor; an empty choice inserts nothing.
    connect(m_insert, &QDialog::accepted, this, [this] {
        const QString text = m_insert->chosenText();
        if (text.isEmpty()) return;
        m_source->insertPlainText(text);
        m_source->setFocus();
    });
    m_insert->open();
}

void FormulaEditorDialog::openNotes() {
    if (m_notesDialog) {
        m_notesDialog->raise();
        return;
    }
    m_notesDialog = new QDialog(this);
    m_notesDialog->setAttribute(Qt::WA_DeleteOnClose);
    m_notesDialog->setWindowTitle(QStringLiteral("用法注释"));
    m_notesDialog->resize(520, 360);
    auto* text = new QPlainTextEdit(m_notesDialog);
    text->setObjectName(QStringLiteral("notes"));
    text->setPlainText(toBox(m_model->fields.notes));
    auto* buttons = new QDialogButtonBox(m_notesDialog);
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, m_notesDialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, m_notesDialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(m_notesDialog);
    layout->addWidget(text);
    layout->addWidget(buttons);
    // Notes reach the model only when the notes dialog is accepted, and count as an edit only when
    // they differ.
    connect(m_notesDialog, &QDialog::accepted, this, [this, text] {
        const std::string notes = fromBox(text->toPlainText());
        if (notes != m_model->fields.notes) m_modified = true;
        m_model->fields.notes = notes;
    });
    m_notesDialog->open();
}

}  // namespace lq
