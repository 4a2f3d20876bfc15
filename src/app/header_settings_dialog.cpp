/*
 * Edits the column lists of the HeaderStore's headers. m_header is the header on show, m_columns
 * is its working copy, and m_changed records unsaved edits. Every path that leaves the header on
 * show passes through leaveChangedHeader, which offers to save: switching headers, adding one, and
 * accepting the dialog. fillColumns redraws the right-hand list from m_columns after each edit.
 */
#include "app/header_settings_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/gbk.h"
#include "platform/prompts.h"

namespace lq {

HeaderSettingsDialog::HeaderSettingsDialog(const ColumnCatalogue& catalogue, HeaderStore& headers, Prompts& prompts,
                                           int currentHeader, QWidget* parent)
    : QDialog(parent), m_catalogue(catalogue), m_headers(headers), m_prompts(prompts) {
    setWindowTitle(QStringLiteral("抬头字段设置"));
    // Rereads the store so the dialog starts from what is on disk, not from an earlier in-memory
    // state.
    m_headers.reload();
    m_headerBox = new QComboBox(this);
    m_available = new QListWidget(this);
    m_available->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_chosen = new QListWidget(this);
    for (int i = 0; i < catalogue.size(); ++i) {
        // The code column is never offered. chooseHeader and addSelected also keep it out of
        // m_columns.
        if (i == kCodeColumn) continue;
        auto* item = new QListWidgetItem(QString::fromStdString(gbkToUtf8(catalogue.column(i)->title)), m_available);
        // The catalogue index is stored with the item, and the "选中->" button reads it back.
        item->setData(Qt::UserRole, i);
    }
    auto button = [this](const char* text, auto fn) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        connect(b, &QPushButton::clicked, this, fn);
        return b;
    };
    auto* middle = new QVBoxLayout;
    middle->addWidget(button("  选中->", [this] {
        std::vector<int> picked;
        for (auto* it : m_available->selectedItems()) picked.push_back(it->data(Qt::UserRole).toInt());
        addSelected(picked);
    }));
    middle->addWidget(button("<-移出  ", [this] { removeAt(m_chosen->currentRow()); }));
    middle->addWidget(button("前移", [this] { moveUp(m_chosen->currentRow()); }));
    middle->addWidget(button("后移", [this] { moveDown(m_chosen->currentRow()); }));
    middle->addStretch();
    auto* lists = new QHBoxLayout;
    lists->addWidget(m_available);
    lists->addLayout(middle);
    lists->addWidget(m_chosen);
    auto* nameEdit = new QLineEdit(this);
    nameEdit->setObjectName(QStringLiteral("newHeaderName"));
    auto* top = new QHBoxLayout;
    top->addWidget(m_headerBox, 1);
    top->addWidget(nameEdit);
    top->addWidget(button("增加新抬头", [this, nameEdit] { addHeader(nameEdit->text().toStdString()); }));
    top->addWidget(button("删除抬头", [this] { deleteHeader(); }));
    top->addWidget(button("保存设定", [this] { saveSettings(); }));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(lists);
    layout->addWidget(buttons);
    resize(560, 420);

    fillHeaders();
    // An out-of-range current header falls back to header 0.
    chooseHeader(currentHeader >= 0 && currentHeader < m_headers.count() ? currentHeader : 0);
    connect(m_headerBox, &QComboBox::activated, this, [this](int i) { chooseHeader(i); });
}

void HeaderSettingsDialog::fillHeaders() {
    m_headerBox->clear();
    for (const auto& h : m_headers.headers()) m_headerBox->addItem(QString::fromStdString(gbkToUtf8(h.name)));
}

void HeaderSettingsDialog::fillColumns() {
    m_chosen->clear();
    for (int c : m_columns) {
        const ColumnDef* d = m_catalogue.column(c);
        // A column the catalogue no longer knows is listed by its number.
        auto* item = new QListWidgetItem(QString::fromStdString(d ? gbkToUtf8(d->title) : std::to_string(c)), m_chosen);
        item->setData(Qt::UserRole, c);
    }
}

// Returns false only when the user chose to save and the save failed. Answering no discards the
// edits.
bool HeaderSettingsDialog::leaveChangedHeader() {
    if (!m_changed) return true;
    if (m_prompts.yesNo(header_text::kChanged, "抬头字段设置")) return saveSettings();
    m_changed = false;
    return true;
}

void HeaderSettingsDialog::chooseHeader(int number) {
    if (number != m_header && !leaveChangedHeader()) {
        // The combo box has already moved to the new entry, so it is put back when the switch is
        // refused.
        m_headerBox->setCurrentIndex(m_header);
        return;
    }
    m_header = number;
    // Rereads the list from the store, so unsaved edits from the previous header are gone.
    m_columns = parseColumnList(m_headers.listOf(number), m_catalogue);
    std::erase(m_columns, kCodeColumn);
    m_changed = false;
    m_headerBox->setCurrentIndex(number);
    fillColumns();
}

void HeaderSettingsDialog::addSelected(const std::vector<int>& picked) {
    for (int c : picked) {
        // Skips the code column, columns the catalogue lacks, and columns already chosen, so the
        // list never holds duplicates.
        if (c == kCodeColumn || !m_catalogue.contains(c) || std::find(m_columns.begin(), m_columns.end(), c) != m_columns.end())
            continue;
        // Once the list is full the user is warned once and the remaining picks are dropped.
        // Columns added before that point stay.
        if (static_cast<int>(m_columns.size()) >= kMaxHeaderColumns) {
            m_prompts.message(header_text::kTooManyColumns, "抬头字段设置", Prompts::Icon::Warning);
            break;
        }
        m_columns.push_back(c);
        m_changed = true;
    }
    fillColumns();
}

void HeaderSettingsDialog::removeAt(int row) {
    if (row < 0 || row >= static_cast<int>(m_columns.size())) return;
    m_columns.erase(m_columns.begin() + row);
    m_changed = true;
    fillColumns();
}

void HeaderSettingsDialog::moveUp(int row) {
    if (row <= 0 || row >= static_cast<int>(m_columns.size())) return;
    std::swap(m_columns[static_cast<std::size_t>(row)], m_columns[static_cast<std::size_t>(row - 1)]);
    m_changed = true;
    fillColumns();
    // Keeps the moved column selected so repeated clicks keep moving it.
    m_chosen->setCurrentRow(row - 1);
}

void HeaderSettingsDialog::moveDown(int row) {
    // The last row, or no selection, has nothing to move down past.
    if (row < 0 || row + 1 >= static_cast<int>(m_columns.size())) return;
    std::swap(m_columns[static_cast<std::size_t>(row)], m_columns[static_cast<std::size_t>(row + 1)]);
    m_changed = true;
    fillColumns();
    m_chosen->setCurrentRow(row + 1);
}

bool HeaderSettingsDialog::addHeader(const std::string& utf8Name) {
    const std::string name = utf8ToGbk(utf8Name);
    if (m_headers.find(name)) {
        m_prompts.message(header_text::kNameExists, "抬头字段设置", Prompts::Icon::Warning);
        return false;
    }
    // Order: reject a duplicate name, confirm, then settle unsaved edits. The new header is
    // created with the columns on show.
    if (!m_prompts.yesNo(header_text::kAddHeader, "抬头字段设置")) return false;
    if (!leaveChangedHeader()) return false;
    std::string error;
    const auto number = m_headers.add(name, m_columns, &error);
    if (!number) {
        m_prompts.message(error, "抬头字段设置", Prompts::Icon::Warning);
        return false;
    }
    fillHeaders();
    // Cleared before chooseHeader so switching to the new header does not ask about saving again.
    m_changed = false;
    chooseHeader(*number);
    return true;
}

bool HeaderSettingsDialog::deleteHeader() {
    const Header* h = m_headers.header(m_header);
    if (!h) return false;
    // Headers numbered below kSystemHeaders cannot be deleted.
    if (m_header < kSystemHeaders) {
        m_prompts.message(header_text::kSystemHeader, "抬头字段设置", Prompts::Icon::Warning);
        return false;
    }
    if (!m_prompts.yesNo(gbkToUtf8(h->name) + std::string(header_text::kWillBeDeleted), "抬头字段设置")) return false;
    std::string error;
    if (!m_headers.remove(m_header, &error)) {
        if (!error.empty()) m_prompts.message(error, "抬头字段设置", Prompts::Icon::Warning);
        return false;
    }
    fillHeaders();
    m_changed = false;
    // The deleted number no longer names a header, so chooseHeader(0) is handled as a switch and
    // loads header 0.
    m_header = -1;
    chooseHeader(0);
    return true;
}

bool HeaderSettingsDialog::saveSettings() {
    std::vector<int> columns = m_columns;
    switch (m_headers.save(m_header, columns)) {
        case HeaderSave::Saved: m_changed = false; return true;
        case HeaderSave::SystemHeader:
            m_prompts.message(header_text::kSystemHeader, "抬头字段设置", Prompts::Icon::Warning);
            return false;
        // Any other result from the store gets a generic warning, and the edits stay marked as
        // unsaved.
        default: m_prompts.message("抬头无法保存。", "抬头字段设置", Prompts::Icon::Warning); return false;
    }
}

void HeaderSettingsDialog::done(int result) {
    // OK with edits that then fail to save keeps the dialog open. Cancel closes without asking.
    if (result == QDialog::Accepted && !leaveChangedHeader()) return;
    QDialog::done(result);
}

}  // namespace lq
