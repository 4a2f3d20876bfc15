#pragma once
// The formula store's configuration files: former.cfg (categories, editor types, special
// entries), FormFun.cfg (the insert-function list) and FmFunExplain.Cfg (function explanations),
// and the default contents a new installation gets.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lq::formula {

struct FormulaCategory {
    std::string name;  // GBK, shown in the manager's tree
    char letter = 0;
    int type = 0;
};

struct SpecialEntry {
    std::int32_t key = 0;
    std::uint8_t type = 0;
    std::string name;         // at most 8 bytes
    std::string description;  // at most 20 bytes
};

struct FormerConfig {
    std::vector<FormulaCategory> categories;            // "总类"
    std::vector<std::pair<std::string, int>> subTypes;  // the first category's section: editor types
    std::vector<SpecialEntry> specials;                 // "SpecialFormer"
};

// nullopt and *error ("找不到former.cfg文件！", UTF-8) when the file is missing.
std::optional<FormerConfig> loadFormerConfig(const std::filesystem::path& path, std::string* error = nullptr);

struct CatalogueFunction {
    int number = 0;
    int group = 0;
    std::string name;    // GBK
    std::string idText;  // inserted into the source, at most 16 bytes
    std::string note;    // GBK
};

struct FunctionCatalogue {
    std::vector<std::string> groups;  // "FunType", GBK
    std::vector<CatalogueFunction> functions;
    std::string explanations;  // FmFunExplain.Cfg as read
    // The explanation of function `number` ("#Fun%05d{" … "#Fun%05d}"), at most 399 bytes.
    std::string explanation(int number) const;
};

// nullopt and *error ("FormFun.cfg Error!" or "Former IdStr too long!") when a value is malformed.
std::optional<FunctionCatalogue> loadFunctionCatalogue(const std::filesystem::path& formFun,
                                                      const std::filesystem::path& explain,
                                                      std::string* error = nullptr);

// Default file contents (GBK) for a new installation.
std::string defaultFormerCfg();
std::string defaultFormFunCfg();
std::string defaultFunctionExplanations();

}  // namespace lq::formula
