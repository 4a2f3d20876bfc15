/*
 * Turns the FormFun.cfg catalogue into UTF-8 lists for the dialog: type rows, the function indexes
 * of a row, and each function's label, explanation and inserted text. A function index past the
 * catalogue yields an empty string.
 */
#include "formula/insert_function_model.h"

#include "platform/gbk.h"

namespace lq::formula {

std::vector<std::string> InsertFunctionModel::types() const {
    std::vector<std::string> out{"全部"};
    for (const auto& g : m_catalogue.groups) out.push_back(gbkToUtf8(g));
    return out;
}

std::vector<std::size_t> InsertFunctionModel::functions(std::size_t typeRow) const {
    std::vector<std::size_t> out;
    // Row 0 lists every function; row k lists group k-1, so row 3 shows group 2.
    for (std::size_t i = 0; i < m_catalogue.functions.size(); ++i)
        if (typeRow == 0 || m_catalogue.functions[i].group == static_cast<int>(typeRow) - 1) out.push_back(i);
    return out;
}

std::string InsertFunctionModel::label(std::size_t fn) const {
    if (fn >= m_catalogue.functions.size()) return {};
    const auto& f = m_catalogue.functions[fn];
    return gbkToUtf8(f.name) + "  " + gbkToUtf8(f.note);
}

std::string InsertFunctionModel::explanation(std::size_t fn) const {
    if (fn >= m_catalogue.functions.size()) return {};
    // The explanation is looked up by the function's number from the catalogue, not by its
    // position in the list.
    return gbkToUtf8(m_catalogue.explanation(m_catalogue.functions[fn].number));
}

std::string InsertFunctionModel::insertText(std::size_t fn) const {
    if (fn >= m_catalogue.functions.size()) return {};
    return gbkToUtf8(m_catalogue.functions[fn].idText);
}

}  // namespace lq::formula
