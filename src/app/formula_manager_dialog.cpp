/*
 * Builds and drives the formula manager window. The constructor lays out a two-column tree and
 * then, by mode, adds either the menu bar with a close button or the parameter row with OK and
 * cancel, before filling the tree through refresh. Every tree node carries its store index and its
 * formula type in two item roles; currentChanged reads them to enable the menu actions or to fill
 * the parameter boxes from the store record. Menu actions check store writability and password
 * rights, then hand the work to FormulaManagerModel or open a single FormulaEditorDialog, whose
 * accept rebuilds the tree and reselects the saved formula. In the selection modes, choose checks
 * the parameter boxes against the record's ranges and keeps the model's Selection before
 * accepting.
 */
#include "app/formula_manager_dialog.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleValidator>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/formula_editor_dialog.h"
#include "app/qt_text.h"
#include "formula/formula_import.h"
#include "platform/gbk.h"

namespace lq {
namespace {

// Groups store -1 here, so currentItem reports -1 for them and the edit action and OK stay
// disabled while a group is current.
constexpr int kItemRole = Qt::UserRole;      // store item, -1 for a group
// typeForNew walks up from the current node and takes the first value above zero, so a node that
// only groups passes the choice to its parent.
constexpr int kTypeRole = Qt::UserRole + 1;  // formula type of the node, -1 when it only groups
constexpr const char* kNoEditRight = "抱歉,该指标公式您无编辑权限!";
constexpr const char* kPasswordUnreadable = "口令文件Enter.dat无法读取,受口令保护的公式暂不能修改,也不能设置口令!";

}  // namespace

FormulaManagerDialog::FormulaManagerDialog(FormulaSession& session, Prompts& prompts, ManagerOptions options,
                                           QWidget* parent)
    : QDialog(parent),
      m_session(session),
      m_prompts(prompts),
      m_options(options),
      m_model(session.store(), session.config(), session.password(), options.mode) {
    setWindowTitle(q(m_model.title()));
    resize(560, 600);
    auto* layout = new QVBoxLayout(this);

    m_tree = new QTreeWidget(this);
    m_tree->setColumnCount(2);
    m_tree->setHeaderLabels({QStringLiteral("公式"), QStringLiteral("说明")});
    m_tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_tree->header()->setStretchLastSection(true);
    layout->addWidget(m_tree, 1);
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { currentChanged(); });
    connect(m_tree, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) { activated(item); });

    // The default picker; an empty path means the user cancelled, and importFormulas then does
    // nothing.
    chooseImportFile = [this] {
        return QFileDialog::getOpenFileName(this, QStringLiteral("批量导入"), QString(), QStringLiteral("Text file(*.txt)"));
    };

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // Manage mode creates no OK button and selection modes no menu bar, so currentChanged returns
    // before touching m_ok in Manage mode, and action() yields nullptr in the selection modes.
    if (m_options.mode == formula::ManagerMode::Manage) {
        buildMenu();
        layout->setMenuBar(m_menuBar);
        auto* close = new QPushButton(QStringLiteral("关闭"), this);
        connect(close, &QPushButton::clicked, this, &QDialog::reject);
        buttons->addWidget(close);
    } else {
        buildSelectionRow(layout);
        m_ok = new QPushButton(QStringLiteral("确定"), this);
        m_ok->setDefault(true);
        auto* cancel = new QPushButton(QStringLiteral("取消"), this);
        connect(m_ok, &QPushButton::clicked, this, [this] { choose(); });
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        buttons->addWidget(m_ok);
        buttons->addWidget(cancel);
    }
    layout->addLayout(buttons);
    // Runs last because currentChanged, reached through refresh, uses the buttons and parameter
    // boxes created above.
    refresh();
}

FormulaManagerDialog::~FormulaManagerDialog() = default;

void FormulaManagerDialog::buildMenu() {
    m_menuBar = new QMenuBar(this);
    for (const auto& entry : m_model.menu()) {
        QAction* a = m_menuBar->addAction(q(entry.text));
        a->setEnabled(entry.enabled);
        // currentChanged ANDs this stored flag with whether a formula is current, so a selection
        // can never re-enable an action the model denied.
        a->setData(entry.enabled);  // what the model allows; the current formula may narrow it
        // Handlers are matched by the exact entry text; an entry with any other text gets none.
        if (entry.text == "新建") connect(a, &QAction::triggered, this, [this] { newFormula(); });
        if (entry.text == "修改") connect(a, &QAction::triggered, this, [this] { editFormula(); });
        if (entry.text == "删除") connect(a, &QAction::triggered, this, [this] { deleteFormula(); });
        if (entry.text == "口令设置") connect(a, &QAction::triggered, this, [this] { setPassword(); });
        if (entry.text == "批量导入") connect(a, &QAction::triggered, this, [this] { importFormulas(); });
        // The right-click menu gets only the enabled actions that work on a formula; password and
        // import stay in the menu bar.
        if (entry.enabled && entry.text != "口令设置" && entry.text != "批量导入") m_tree->addAction(a);
    }
    m_tree->setContextMenuPolicy(Qt::ActionsContextMenu);
}

void FormulaManagerDialog::buildSelectionRow(QVBoxLayout* layout) {
    auto* params = new QHBoxLayout;
    params->addWidget(new QLabel(QStringLiteral("参数:"), this));
    // All kMaxParams label and box pairs exist from the start; currentChanged hides those beyond
    // the current formula's label count.
    for (std::size_t i = 0; i < formula::kMaxParams; ++i) {
        m_paramLabels[i] = new QLabel(this);
        m_paramBoxes[i] = new QLineEdit(this);
        // The validator is parented to its box; it limits typing to numbers, but choose still
        // checks each value against the formula's own range.
        m_paramBoxes[i]->setValidator(new QDoubleValidator(m_paramBoxes[i]));
        m_paramBoxes[i]->setMaximumWidth(60);
        params->addWidget(m_paramLabels[i]);
        params->addWidget(m_paramBoxes[i]);
    }
    params->addStretch(1);
    layout->addLayout(params);
    if (m_options.spreadChart) {
        auto* row = new QHBoxLayout;
        m_dataSource = new QComboBox(this);
        m_dataSource->addItems({QStringLiteral("合约A"), QStringLiteral("合约B"), QStringLiteral("虚拟合约C")});
        row->addWidget(new QLabel(QStringLiteral("数据来源:"), this));
        row->addWidget(m_dataSource);
        row->addStretch(1);
        layout->addLayout(row);
    }
    if (m_options.mode == formula::ManagerMode::SelectComposite) {
        auto* row = new QHBoxLayout;
        m_fieldName = new QLineEdit(this);
        m_fieldName->setMaxLength(static_cast<int>(formula::kMaxDescriptionBytes));
        m_fieldDecimals = new QLineEdit(this);
        // One character for the decimals; left empty, an empty string goes to the model.
        m_fieldDecimals->setMaxLength(1);
        m_fieldDecimals->setMaximumWidth(40);
        row->addWidget(new QLabel(QStringLiteral("字段名"), this));
        row->addWidget(m_fieldName);
        row->addWidget(new QLabel(QStringLiteral("字段小数位,缺省同合约A价格"), this));
        row->addWidget(m_fieldDecimals);
        row->addStretch(1);
        layout->addLayout(row);
    }
}

// Recursive: sub-groups are added before the group's own formulas, so they list above them. Groups
// get -1 and the node's type; leaves get their store index and the model's item type.
void FormulaManagerDialog::addNode(QTreeWidgetItem* parent, const formula::ManagerTreeNode& node) {
    auto* group = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
    group->setText(0, q(node.label));
    group->setData(0, kItemRole, -1);
    group->setData(0, kTypeRole, node.type);
    for (const auto& child : node.children) addNode(group, child);
    for (const int item : node.items) {
        auto* leaf = new QTreeWidgetItem(group);
        leaf->setText(0, q(m_model.itemName(item)));
        leaf->setText(1, q(m_session.itemDescription(item)));
        leaf->setData(0, kItemRole, item);
        leaf->setData(0, kTypeRole, m_model.itemType(item));
        // Greyed only in Manage mode; the same formulas look normal and can be chosen in the
        // selection modes.
        if (m_model.editRight(item) != formula::FormulaManagerModel::EditRight::Allowed &&
            m_options.mode == formula::ManagerMode::Manage)
            leaf->setForeground(0, QColor(0x70, 0x70, 0x70));
    }
}

void FormulaManagerDialog::refresh() {
    // Read before clear, which drops the current item. When nothing was current or the formula is
    // gone (after a delete, say), currentChanged is called directly so the actions and boxes match
    // the empty selection.
    const int keep = currentItem();
    m_tree->clear();
    for (const auto& node : m_model.tree()) addNode(nullptr, node);
    m_tree->expandAll();
    if (keep < 0 || !setCurrentItem(keep)) currentChanged();
}

bool FormulaManagerDialog::setCurrentItem(int item) {
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        // The item >= 0 test stops a request for -1 from matching a group node.
        if ((*it)->data(0, kItemRole).toInt() == item && item >= 0) {
            m_tree->setCurrentItem(*it);
            m_tree->scrollToItem(*it);
            return true;
        }
    }
    return false;
}

int FormulaManagerDialog::currentItem() const {
    const QTreeWidgetItem* item = m_tree->currentItem();
    return item ? item->data(0, kItemRole).toInt() : -1;
}

QAction* FormulaManagerDialog::action(const QString& text) const {
    if (!m_menuBar) return nullptr;
    for (QAction* a : m_menuBar->actions())
        if (a->text() == text) return a;
    return nullptr;
}

void FormulaManagerDialog::currentChanged() {
    const int item = currentItem();
    if (m_options.mode == formula::ManagerMode::Manage) {
        if (QAction* edit = action(QStringLiteral("修改"))) edit->setEnabled(edit->data().toBool() && item >= 0);
        // The system formulas at the start of the index stay.
        if (QAction* del = action(QStringLiteral("删除")))
            del->setEnabled(del->data().toBool() && item >= m_session.store().systemCount());
        return;
    }
    m_ok->setEnabled(item >= 0);
    const auto labels = m_model.parameterLabels(item);
    // The lookup is bounded by the store size; an index outside it leaves the boxes empty but
    // still labelled.
    const auto* rec = item >= 0 && static_cast<std::size_t>(item) < m_session.store().size()
                          ? m_session.store().record(static_cast<std::size_t>(item))
                          : nullptr;
    for (std::size_t i = 0; i < formula::kMaxParams; ++i) {
        const bool used = i < labels.size();
        m_paramLabels[i]->setVisible(used);
        m_paramBoxes[i]->setVisible(used);
        m_paramLabels[i]->setText(used ? q(labels[i]) : QString());
        // Seven significant digits suit a float; 12.5f shows as "12.5".
        m_paramBoxes[i]->setText(used && rec ? QString::number(static_cast<double>(rec->params[i].cur), 'g', 7) : QString());
    }
    if (m_fieldName) m_fieldName->setText(q(m_session.itemDescription(item)));
}

void FormulaManagerDialog::activated(QTreeWidgetItem* item) {
    // Double-clicking a group does nothing in either mode.
    if (!item || item->data(0, kItemRole).toInt() < 0) return;
    if (m_options.mode == formula::ManagerMode::Manage)
        editFormula();
    else
        choose();
}

bool FormulaManagerDialog::storeWritable() {
    if (m_session.store().writable()) return true;
    m_prompts.message("公式库文件无法读取,不能修改!", {}, Prompts::Icon::Warning);
    return false;
}

int FormulaManagerDialog::typeForNew() const {
    // The type of the group (or formula) under the cursor; the first editor type otherwise.
    for (const QTreeWidgetItem* it = m_tree->currentItem(); it; it = it->parent()) {
        const int type = it->data(0, kTypeRole).toInt();
        if (type > 0) return type;
    }
    const auto& cfg = m_session.config();
    // subTypes holds pairs whose second member is the type; 1 is used only when the config lists
    // none.
    if (!cfg.subTypes.empty()) return cfg.subTypes.front().second;
    return 1;
}

void FormulaManagerDialog::newFormula() {
    if (!storeWritable()) return;
    openEditor(std::make_unique<formula::FormulaEditorModel>(typeForNew()));
}

void FormulaManagerDialog::editFormula() {
    const int item = currentItem();
    if (item < 0) return;
    // An unreadable password record must not turn protected formulas into open ones.
    if (!m_session.passwordReadable() && static_cast<std::size_t>(item) < m_session.store().size() &&
        (m_session.store().entry(static_cast<std::size_t>(item)).flags & formula::kFlagPassword)) {
        // Two messages: the refusal first, then the reason.
        m_prompts.message(kNoEditRight);
        m_prompts.message(kPasswordUnreadable, {}, Prompts::Icon::Warning);
        return;
    }
    // The model may ask for the password through m_prompts; false leaves the editor closed.
    if (!m_model.requestEdit(item, m_prompts)) return;
    openEditor(std::make_unique<formula::FormulaEditorModel>(m_session.store(), static_cast<std::size_t>(item)));
}

void FormulaManagerDialog::deleteFormula() {
    const int item = currentItem();
    formula::FormulaStore& store = m_session.store();
    if (item < 0 || static_cast<std::size_t>(item) >= store.size()) return;
    if (item < store.systemCount()) {
        m_prompts.message("系统公式不能删除!", {}, Prompts::Icon::Warning);
        return;
    }
    if (!storeWritable()) return;
    // An open editor holds a model built for a store index, so deletion waits until it is closed.
    if (m_editor) {
        m_prompts.message("请先关闭公式编辑器!", {}, Prompts::Icon::Warning);
        return;
    }
    // Deleting needs the rights editing needs: a protected formula asks for the password.
    if (!m_session.passwordReadable() && (store.entry(static_cast<std::size_t>(item)).flags & formula::kFlagPassword)) {
        m_prompts.message(kNoEditRight);
        m_prompts.message(kPasswordUnreadable, {}, Prompts::Icon::Warning);
        return;
    }
    if (!m_model.requestEdit(item, m_prompts)) return;
    // Names are stored as GBK and converted to UTF-8 for the question.
    const std::string name = gbkToUtf8(store.entry(static_cast<std::size_t>(item)).name);
    if (!m_prompts.yesNo("公式 " + name + " 将被删除!", "删除公式")) return;
    // Only Saved counts as success; on failure the tree is left as it was.
    if (store.remove(static_cast<std::size_t>(item)) != formula::SaveStatus::Saved) {
        m_prompts.message("删除公式失败!", {}, Prompts::Icon::Warning);
        return;
    }
    refresh();
}

void FormulaManagerDialog::openEditor(std::unique_ptr<formula::FormulaEditorModel> model) {
    // Only one editor at a time: a second request raises the open one, and the model passed in is
    // destroyed when this function returns.
    if (m_editor) {
        m_editor->raise();
        m_editor->activateWindow();
        return;
    }
    auto* editor = new FormulaEditorDialog(m_session, m_prompts, std::move(model), this);
    // Because m_editor is a QPointer, it turns null once the closed editor is deleted, which lets
    // the next request open a new one.
    editor->setAttribute(Qt::WA_DeleteOnClose);
    connect(editor, &QDialog::accepted, this, [this, editor] {
        refresh();
        // Reselects after refresh, since refresh replaced every tree item; for a new formula
        // savedIndex gives the index it received at save.
        setCurrentItem(editor->savedIndex());
    });
    m_editor = editor;
    // open() shows the editor window-modal and returns at once; the result arrives through the
    // accepted signal.
    editor->open();
}

void FormulaManagerDialog::setPassword() {
    constexpr const char* title = "指标公式管理密码设置";
    if (!m_session.passwordReadable()) {
        m_prompts.message(kPasswordUnreadable, title, Prompts::Icon::Warning);
        return;
    }
    if (!m_model.changePassword(m_prompts)) return;
    // The message depends on whether a password is set after the change, so one path reports both
    // setting and clearing.
    m_prompts.message(m_session.password().isSet() ? "管理密码已设置!" : "管理密码已清除!", title);
    refresh();
}

void FormulaManagerDialog::importFormulas() {
    if (!storeWritable()) return;
    const QString path = chooseImportFile ? chooseImportFile() : QString();
    if (!path.isEmpty()) importFile(path);
}

void FormulaManagerDialog::importFile(const QString& path) {
    // Checked again because importFile is public and can be called without importFormulas.
    if (!storeWritable()) return;
    const auto text = readFile(std::filesystem::path(path.toStdString()));
    if (!text) {
        m_prompts.message("打开文件" + path.toStdString() + "失败!", {}, Prompts::Icon::Warning);
        return;
    }
    // The file text is converted to GBK before import. Each entry in r.shown becomes its own
    // warning, then the summary follows, with the detail on a new line when there is one.
    const auto r = formula::importFormulas(m_session.store(), formula::importTextToGbk(*text));
    for (const auto& shown : r.shown) m_prompts.message(shown, {}, Prompts::Icon::Warning);
    m_prompts.message(r.detail.empty() ? r.summary() : r.summary() + "\n" + r.detail);
    refresh();
}

bool FormulaManagerDialog::choose() {
    const int item = currentItem();
    // Manage mode never produces a selection, even on a double click.
    if (item < 0 || m_options.mode == formula::ManagerMode::Manage) return false;
    formula::SelectionInput input;
    const auto labels = m_model.parameterLabels(item);
    const auto* rec = static_cast<std::size_t>(item) < m_session.store().size()
                          ? m_session.store().record(static_cast<std::size_t>(item))
                          : nullptr;
    for (std::size_t i = 0; i < labels.size() && i < formula::kMaxParams; ++i) {
        const QString text = m_paramBoxes[i]->text().trimmed();
        // An empty box is skipped, so input.params[i] keeps its default.
        if (text.isEmpty()) continue;
        bool ok = false;
        const float v = text.toFloat(&ok);
        // A value outside the formula's own range would reach the chart unchecked.
        if (!ok || (rec && (v < rec->params[i].min || v > rec->params[i].max))) {
            const auto range = rec ? QStringLiteral("%1到%2").arg(static_cast<double>(rec->params[i].min))
                                         .arg(static_cast<double>(rec->params[i].max))
                                   : QString();
            m_prompts.message(QStringLiteral("参数%1的取值范围是%2!").arg(q(labels[i]), range).toStdString(), {},
                              Prompts::Icon::Warning);
            // Focus returns to the offending box with its text selected, ready to be retyped.
            m_paramBoxes[i]->setFocus();
            m_paramBoxes[i]->selectAll();
            return false;
        }
        input.params[i] = v;
    }
    // Only the boxes this mode created are read; the others leave the input's defaults.
    if (m_dataSource) input.dataSource = m_dataSource->currentIndex();
    if (m_fieldName) input.fieldName = m_fieldName->text().trimmed().toStdString();
    if (m_fieldDecimals) input.fieldDecimals = m_fieldDecimals->text().trimmed().toStdString();
    // The model may refuse and say why through m_prompts; m_selection is set only on success,
    // right before accept closes the dialog.
    auto sel = m_model.select(item, input, m_options.tickChart, m_prompts);
    if (!sel) return false;
    m_selection = std::move(sel);
    accept();
    return true;
}

}  // namespace lq
