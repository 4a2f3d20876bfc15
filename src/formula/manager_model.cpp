/*
 * Gives a dialog plain calls for the formula manager's behaviour. Items are numbered with the
 * store's entries first and former.cfg's special entries after them, and names are converted from
 * GBK to UTF-8 for display. tree() groups item numbers by category for the current mode. select()
 * turns a picked item and the parameter boxes into a Selection, and saves changed parameters
 * before it returns one. editRight(), requestEdit() and changePassword() combine the entries'
 * flags with ManagementPassword, ask the user through Prompts, and convert typed passwords to GBK
 * first.
 */
#include "formula/manager_model.h"

#include "platform/gbk.h"

namespace lq::formula {
namespace {

constexpr const char* kNoEditRight = "抱歉,该指标公式您无编辑权限!";

}  // namespace

FormulaManagerModel::FormulaManagerModel(FormulaStore& store, FormerConfig config, ManagementPassword& password,
                                         ManagerMode mode)
    : m_store(store), m_config(std::move(config)), m_password(password), m_mode(mode) {}

std::string FormulaManagerModel::title() const {
    switch (m_mode) {
        case ManagerMode::Manage: return "指标公式管理器 ";
        case ManagerMode::SelectIndicator: return "选择公式指标 ";
        case ManagerMode::SelectComposite: return "选择复合字段 ";
    }
    return {};
}

std::vector<ManagerMenuItem> FormulaManagerModel::menu() const {
    if (m_mode != ManagerMode::Manage) return {};
    return {{"新建", true}, {"修改", true}, {"删除", true}, {"口令设置", true}, {"批量导入", true}};
}

int FormulaManagerModel::itemCount() const {
    // Example: 40 stored formulas and 3 specials give 43 items, numbered 0 to 42.
    return static_cast<int>(m_store.size() + m_config.specials.size());
}

std::string FormulaManagerModel::itemName(int item) const {
    if (item < 0 || item >= itemCount()) return {};
    const auto n = static_cast<std::size_t>(item);
    // With 40 stored formulas, item 41 is special entry 1.
    return gbkToUtf8(n < m_store.size() ? m_store.entry(n).name : m_config.specials[n - m_store.size()].name);
}

int FormulaManagerModel::itemType(int item) const {
    if (item < 0 || item >= itemCount()) return -1;
    const auto n = static_cast<std::size_t>(item);
    return n < m_store.size() ? m_store.entry(n).type : m_config.specials[n - m_store.size()].type;
}

std::vector<ManagerTreeNode> FormulaManagerModel::tree() const {
    // Scans every item for each node, so the items inside a node stay in item-number order.
    auto itemsOf = [this](int type) {
        std::vector<int> out;
        for (int i = 0; i < itemCount(); ++i)
            if (itemType(i) == type) out.push_back(i);
        return out;
    };
    std::vector<ManagerTreeNode> out;
    for (std::size_t c = 0; c < m_config.categories.size(); ++c) {
        const auto& cat = m_config.categories[c];
        ManagerTreeNode node;
        node.label = gbkToUtf8(cat.name);
        // When the configuration has sub-types, the first category becomes a grouping node with
        // type -1 and one child per sub-type; every other category lists its own items.
        if (c == 0 && !m_config.subTypes.empty()) {
            for (const auto& [name, type] : m_config.subTypes)
                node.children.push_back({gbkToUtf8(name), type, itemsOf(type), {}});
        } else {
            node.type = cat.type;
            node.items = itemsOf(cat.type);
        }
        // The composite-field picker shows composite-field formulas only, and the indicator
        // picker everything else.
        const bool composite = cat.type == kTypeComposite;
        if (m_mode == ManagerMode::SelectComposite && !composite) continue;
        if (m_mode == ManagerMode::SelectIndicator && composite) continue;
        out.push_back(std::move(node));
    }
    return out;
}

std::vector<std::string> FormulaManagerModel::parameterLabels(int item) const {
    std::vector<std::string> out;
    // Only stored formulas have parameters. Special entries, and entries whose record cannot be
    // had, give no labels.
    if (item < 0 || static_cast<std::size_t>(item) >= m_store.size()) return out;
    const auto* rec = m_store.record(static_cast<std::size_t>(item));
    if (!rec) return out;
    for (int i = 0; i < rec->paramCount(); ++i) out.push_back(gbkToUtf8(rec->params[static_cast<std::size_t>(i)].name));
    return out;
}

std::optional<Selection> FormulaManagerModel::select(int item, const SelectionInput& input, bool tickChart,
                                                     Prompts& prompts) {
    if (item < 0 || item >= itemCount()) return std::nullopt;
    if (itemType(item) == kTypeTickOnly && !tickChart) {
        prompts.message("抱歉,您不能在非Tick图下选择Tick专用指标!");
        return std::nullopt;
    }
    Selection sel;
    sel.item = item;
    // A value outside 0 to 2 falls back to 0; for example, 5 selects contract A.
    sel.dataSource = input.dataSource >= 0 && input.dataSource <= 2 ? input.dataSource : 0;
    sel.fieldName = input.fieldName;
    sel.fieldDecimals = input.fieldDecimals;
    const auto n = static_cast<std::size_t>(item);
    if (n < m_store.size() && m_store.record(n)) {
        auto params = m_store.record(n)->params;
        bool changed = false;
        const int count = m_store.record(n)->paramCount();
        for (int i = 0; i < count; ++i) {
            const auto k = static_cast<std::size_t>(i);
            // A box counts only when it holds a value that differs from the stored current value,
            // and only for parameters the formula declares.
            if (input.params[k] && *input.params[k] != params[k].cur) {
                params[k].cur = *input.params[k];
                changed = true;
            }
        }
        // The chart gets only values that are stored: a failed write-back selects nothing.
        if (changed) {
            const SaveStatus s = m_store.saveParameters(n, params);
            if (s != SaveStatus::Saved) {
                prompts.message(s == SaveStatus::NotWritable ? "公式库文件无法读取,参数不能保存!" : "写公式文件失败,参数未保存!",
                                {}, Prompts::Icon::Warning);
                return std::nullopt;
            }
        }
        // All kMaxParams slots are copied, unused ones included; specials and entries without a
        // record keep all-zero parameters.
        for (std::size_t i = 0; i < kMaxParams; ++i) sel.params[i] = params[i].cur;
    }
    return sel;
}

FormulaManagerModel::EditRight FormulaManagerModel::editRight(int item) const {
    if (item < 0 || static_cast<std::size_t>(item) >= m_store.size()) return EditRight::Refused;
    const auto& e = m_store.entry(static_cast<std::size_t>(item));
    // Either flag refuses editing before any password question; special entries were already
    // refused by the range check.
    if (e.flags & (kFlagNoBlock | kFlagNoEdit)) return EditRight::Refused;
    if (!m_store.record(static_cast<std::size_t>(item))) return EditRight::Refused;
    // The password matters only when one is set; after one correct entry in this session,
    // protected formulas open without asking.
    if ((e.flags & kFlagPassword) && m_password.isSet() && !m_password.verifiedThisSession())
        return EditRight::NeedsPassword;
    return EditRight::Allowed;
}

bool FormulaManagerModel::requestEdit(int item, Prompts& prompts) {
    switch (editRight(item)) {
        case EditRight::Allowed: return true;
        case EditRight::Refused: prompts.message(kNoEditRight); return false;
        case EditRight::NeedsPassword: break;
    }
    const auto typed = prompts.input("管理密码:", {}, true, "指标公式管理密码验证");
    // A cancelled prompt and a wrong password both end in the same no-right message.
    if (typed && m_password.verify(utf8ToGbk(*typed))) return true;
    prompts.message(kNoEditRight);
    return false;
}

bool FormulaManagerModel::changePassword(Prompts& prompts) {
    constexpr const char* title = "指标公式管理密码设置";
    std::string current;
    if (m_password.isSet()) {
        // Checked here so that a wrong current password is reported before the new one is asked
        // for; change() checks it again.
        const auto typed = prompts.input("当前密码:", {}, true, title);
        if (!typed) return false;
        current = utf8ToGbk(*typed);
        if (!m_password.verify(current)) {
            prompts.message("密码错误!", title, Prompts::Icon::Warning);
            return false;
        }
    }
    const auto first = prompts.input("新密码:", {}, true, title);
    if (!first) return false;
    const auto second = prompts.input("确认新密码:", {}, true, title);
    if (!second) return false;
    if (*first != *second) {
        prompts.message("两次输入的密码不一致!", title, Prompts::Icon::Warning);
        return false;
    }
    // change() checks the length limit on the GBK bytes; an empty new password removes the
    // password.
    switch (m_password.change(current, utf8ToGbk(*first))) {
        case ManagementPassword::ChangeResult::Changed: return true;
        case ManagementPassword::ChangeResult::TooLong:
            prompts.message("密码最多19个字符!", title, Prompts::Icon::Warning);
            return false;
        case ManagementPassword::ChangeResult::WrongCurrent:
            prompts.message("密码错误!", title, Prompts::Icon::Warning);
            return false;
        case ManagementPassword::ChangeResult::WriteFailed:
            prompts.message("密码保存失败!", title, Prompts::Icon::Error);
            return false;
    }
    // Reached only for a value outside the enum.
    return false;
}

}  // namespace lq::formula
