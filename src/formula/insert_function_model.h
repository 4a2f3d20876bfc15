#pragma once
// The insert-function dialog without its window: "全部" and the function types of FormFun.cfg,
// the functions of the chosen type, the explanation of the chosen function and the text it
// inserts into the source. Texts are UTF-8.

#include <string>
#include <vector>

#include "formula/formula_config.h"

namespace lq::formula {

class InsertFunctionModel {
public:
    explicit InsertFunctionModel(FunctionCatalogue catalogue) : m_catalogue(std::move(catalogue)) {}

    std::vector<std::string> types() const;                  // row 0 is "全部"
    std::vector<std::size_t> functions(std::size_t typeRow) const;  // indexes into the catalogue
    std::string label(std::size_t fn) const;                 // "MA  X的N周期简单移动平均"
    std::string explanation(std::size_t fn) const;
    std::string insertText(std::size_t fn) const;

private:
    FunctionCatalogue m_catalogue;
};

}  // namespace lq::formula
