#pragma once
// The formula manager without its window: the three modes ("指标公式管理器", "选择公式指标",
// "选择复合字段"), the category tree, the selection rules, who may edit what, and the two
// password dialogs (asked through Prompts). The desktop dialog binds its widgets to this.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "formula/formula_config.h"
#include "formula/formula_store.h"
#include "formula/management_password.h"
#include "platform/prompts.h"

namespace lq::formula {

enum class ManagerMode { Manage, SelectIndicator, SelectComposite };

struct ManagerMenuItem {
    std::string text;  // UTF-8
    bool enabled = true;
};

// Items are the store's entries 0..size()-1, then the special entries of former.cfg.
struct ManagerTreeNode {
    std::string label;  // UTF-8
    int type = -1;      // formula type of its items, -1 for a node that only groups
    std::vector<int> items;
    std::vector<ManagerTreeNode> children;
};

struct SelectionInput {
    std::array<std::optional<float>, kMaxParams> params;  // the parameter boxes; empty = unchanged
    int dataSource = 0;                                   // spread charts: 0 A, 1 B, 2 virtual C
    std::string fieldName;                                // composite fields (UTF-8)
    std::string fieldDecimals;                            // empty: as contract A's price
};

struct Selection {
    int item = -1;
    std::array<float, kMaxParams> params{};
    int dataSource = 0;
    std::string fieldName;
    std::string fieldDecimals;
};

class FormulaManagerModel {
public:
    FormulaManagerModel(FormulaStore& store, FormerConfig config, ManagementPassword& password, ManagerMode mode);

    std::string title() const;
    std::vector<ManagerMenuItem> menu() const;  // empty in the selection modes
    std::vector<ManagerTreeNode> tree() const;
    int itemCount() const;
    std::string itemName(int item) const;  // UTF-8
    int itemType(int item) const;
    // Labels of the parameter boxes ("参数:" row), the names of the formula's parameters.
    std::vector<std::string> parameterLabels(int item) const;

    // Double click or OK in a selection mode. Messages go to `prompts`.
    std::optional<Selection> select(int item, const SelectionInput& input, bool tickChart, Prompts& prompts);

    enum class EditRight { Allowed, NeedsPassword, Refused };
    EditRight editRight(int item) const;
    // "修改" or double click in manage mode: true when the editor may open (asks for the password
    // when the formula needs it and it was not given in this session).
    bool requestEdit(int item, Prompts& prompts);
    // "口令设置": asks the current password first when one is set, then the new one twice.
    bool changePassword(Prompts& prompts);

private:
    FormulaStore& m_store;
    FormerConfig m_config;
    ManagementPassword& m_password;
    ManagerMode m_mode;
};

}  // namespace lq::formula
