/*
 * Adds the "公式[&F]" menu to the window and returns the one FormulaSession that the manager dialogs
 * share. The action's lambda keeps the session and a guarded pointer to the open dialog. If that
 * dialog still exists it is brought to the front. Otherwise the session is opened and a new
 * modeless dialog is made, which deletes itself on close.
 */
#include "app/formula_menu.h"

#include <QAction>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <memory>

#include "app/formula_manager_dialog.h"
#include "app/formula_session.h"
#include "app/main_window.h"

namespace lq {

std::shared_ptr<FormulaSession> installFormulaMenu(QMainWindow& window, FrameServices& services) {
    QMenu* menu = window.menuBar()->addMenu(QStringLiteral("公式[&F]"));
    QAction* open = menu->addAction(QStringLiteral("指标公式管理器..."));
    auto session = std::make_shared<FormulaSession>(services.home, &services.diagnostics);
    // Kept in a shared_ptr so that every copy of the lambda sees the same pointer. QPointer turns
    // null when the dialog is deleted, and the next trigger then opens a new one.
    auto current = std::make_shared<QPointer<FormulaManagerDialog>>();
    QObject::connect(open, &QAction::triggered, &window, [&window, &services, session, current] {
        if (*current) {
            (*current)->raise();
            (*current)->activateWindow();
            return;
        }
        if (!session->open(services.prompts)) return;
        auto* dialog = new FormulaManagerDialog(*session, services.prompts, {}, &window);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        *current = dialog;
        // The dialog and its editor refer to the session until they are gone.
        QObject::connect(dialog, &QObject::destroyed, [session] {});
        dialog->show();
    });
    return session;
}

}  // namespace lq
