#pragma once
// The frame's "公式[&F]" menu. The formula store and its settings are read the first time the
// manager opens and kept for the life of the window.

#include <memory>

class QMainWindow;

namespace lq {

struct FrameServices;
class FormulaSession;

// Adds "公式[&F]" with "指标公式管理器..." to the window's menu bar. The manager opens modeless
// (one at a time); messages and password questions go through services.prompts.
// Returns the formula session, which the charts share with the manager.
std::shared_ptr<FormulaSession> installFormulaMenu(QMainWindow& window, FrameServices& services);

}  // namespace lq
