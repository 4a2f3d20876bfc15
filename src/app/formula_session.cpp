/*
 * Holds the formula files for one installation. The constructor only binds the store and password
 * to their paths. open() reads former.cfg, the store, Enter.dat and the function catalogue once,
 * and caches the outcome in m_opened. itemDescription() turns a manager item index into store
 * entries followed by the former.cfg specials.
 */
#include "app/formula_session.h"

#include "platform/gbk.h"

namespace lq {

FormulaSession::FormulaSession(Installation home, DiagnosticReporter* reporter)
    : m_home(std::move(home)), m_store(m_home, reporter), m_password(m_home.file("Enter.dat")) {}

bool FormulaSession::open(Prompts& prompts) {
    // The first outcome is cached, including failure, so a missing former.cfg is reported once and
    // is not retried later.
    if (m_opened) return *m_opened;
    std::string error;
    auto config = formula::loadFormerConfig(m_home.file("former.cfg"), &error);
    if (!config) {
        prompts.message(error, {}, Prompts::Icon::Error);
        m_opened = false;
        return false;
    }
    m_config = std::move(*config);
    m_store.load();  // faults go to the reporter; an unreadable store opens empty and read-only
    // Loaded only after the config succeeds. A rewrite problem is shown as a warning and does not
    // stop the session from opening.
    m_passwordReadable = m_password.load();
    if (!m_password.rewriteError().empty()) prompts.message(m_password.rewriteError(), {}, Prompts::Icon::Warning);
    m_catalogue = formula::loadFunctionCatalogue(m_home.file("FormFun.cfg"), m_home.file("FmFunExplain.Cfg"),
                                                 &m_catalogueError);
    m_opened = true;
    return true;
}

std::string FormulaSession::itemDescription(int item) const {
    if (item < 0) return {};
    const auto n = static_cast<std::size_t>(item);
    if (n < m_store.size()) return gbkToUtf8(m_store.entry(n).description);
    // Indices past the store continue into the specials. With 10 store entries, item 12 gives
    // specials[2]. Anything beyond both, or a negative item, gives an empty string.
    if (n - m_store.size() < m_config.specials.size()) return gbkToUtf8(m_config.specials[n - m_store.size()].description);
    return {};
}

}  // namespace lq
