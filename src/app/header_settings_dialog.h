#pragma once
// "抬头字段设置": the catalogue's columns on the left (all but the code column), the chosen
// header's columns on the right; columns are added, removed and moved, headers added, deleted and
// saved. Accepting picks the header shown for the table.

#include <QDialog>

#include "quotes/header_store.h"

class QComboBox;
class QListWidget;

namespace lq {

class Prompts;

class HeaderSettingsDialog : public QDialog {
    Q_OBJECT
public:
    HeaderSettingsDialog(const ColumnCatalogue& catalogue, HeaderStore& headers, Prompts& prompts, int currentHeader,
                         QWidget* parent = nullptr);

    int chosenHeader() const { return m_header; }
    std::vector<int> columns() const { return m_columns; }
    bool changed() const { return m_changed; }

    // The dialog's buttons, callable from tests.
    void addSelected(const std::vector<int>& catalogueIndices);  // "  选中->"
    void removeAt(int row);                                      // "<-移出  "
    void moveUp(int row);                                        // "前移"
    void moveDown(int row);                                      // "后移"
    bool addHeader(const std::string& utf8Name);                 // "增加新抬头"
    bool deleteHeader();                                         // "删除抬头"
    bool saveSettings();                                         // "保存设定"
    void chooseHeader(int number);

    void done(int result) override;

private:
    void fillColumns();
    void fillHeaders();
    bool leaveChangedHeader();

    const ColumnCatalogue& m_catalogue;
    HeaderStore& m_headers;
    Prompts& m_prompts;
    int m_header = 0;
    std::vector<int> m_columns;
    bool m_changed = false;
    QComboBox* m_headerBox = nullptr;
    QListWidget* m_available = nullptr;
    QListWidget* m_chosen = nullptr;
};

}  // namespace lq
