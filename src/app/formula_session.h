#pragma once
// What the formula dialogs share for the life of the frame: the formula store, former.cfg, the
// insert-function catalogue and the management password. They are read on first use and kept, so
// the password verified once counts for the rest of the session.

#include <optional>
#include <string>

#include "formula/formula_config.h"
#include "formula/formula_store.h"
#include "formula/management_password.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/prompts.h"

namespace lq {

class FormulaSession {
public:
    // `reporter` receives the store's load and save faults; may be null.
    FormulaSession(Installation home, DiagnosticReporter* reporter);

    // Reads everything the first time. False (after telling the user why) when the manager cannot
    // work: former.cfg is missing. Later calls give the first answer without reading again.
    bool open(Prompts& prompts);

    formula::FormulaStore& store() { return m_store; }
    const formula::FormerConfig& config() const { return m_config; }
    formula::ManagementPassword& password() { return m_password; }
    // False when Enter.dat holds a password record we cannot read: protected formulas and the
    // password setting are then refused instead of being treated as unprotected.
    bool passwordReadable() const { return m_passwordReadable; }
    // The insert-function list; empty with catalogueError set when FormFun.cfg is malformed.
    const std::optional<formula::FunctionCatalogue>& catalogue() const { return m_catalogue; }
    const std::string& catalogueError() const { return m_catalogueError; }

    // The description shown next to item `item` of the manager (store entries, then the special entries of former.cfg).
    std::string itemDescription(int item) const;  // UTF-8

private:
    Installation m_home;
    formula::FormulaStore m_store;
    formula::FormerConfig m_config;
    formula::ManagementPassword m_password;
    std::optional<formula::FunctionCatalogue> m_catalogue;
    std::string m_catalogueError;
    std::optional<bool> m_opened;
    bool m_passwordReadable = true;
};

}  // namespace lq
