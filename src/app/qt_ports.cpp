/*
 * Qt implementations of the prompt and message-window ports. QtPrompts opens blocking dialogs over
 * its parent. QtMessageWindows keeps one reusable modeless diagnostic box and any number of
 * system-message boxes under ids counted up from 1. All boxes delete themselves on close, and
 * their QPointers go null. A box's destroyed signal erases its id and reports the close through
 * onSystemMessageClosed. closeSystemMessage erases the id first, so a requested close stays
 * silent.
 */
#include "app/qt_ports.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

#include "app/qt_text.h"

namespace lq {
namespace {

QMessageBox::Icon toIcon(Prompts::Icon icon) {
    switch (icon) {
        case Prompts::Icon::Information: return QMessageBox::Information;
        case Prompts::Icon::Warning: return QMessageBox::Warning;
        case Prompts::Icon::Error: return QMessageBox::Critical;
        case Prompts::Icon::Question: return QMessageBox::Question;
    }
    // Reached only for a value outside the enum.
    return QMessageBox::NoIcon;
}

// An empty title falls back to the terminal's own name.
QString titleOr(std::string_view title) { return title.empty() ? QStringLiteral("鹭桥") : q(title); }

// The box returns at once and deletes itself on close, so callers hold it only through a QPointer.
QMessageBox* modeless(QWidget* parent, const QString& title, const std::string& text) {
    auto* box = new QMessageBox(QMessageBox::Information, title, QString::fromStdString(text), QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
    return box;
}

}  // namespace

void QtPrompts::message(std::string_view text, std::string_view title, Icon icon) {
    QMessageBox box(toIcon(icon), titleOr(title), q(text), QMessageBox::Ok, m_parent);
    box.exec();
}

bool QtPrompts::yesNo(std::string_view text, std::string_view title) {
    return QMessageBox::question(m_parent, titleOr(title), q(text), QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

std::optional<std::string> QtPrompts::input(std::string_view label, std::string_view initial, bool secret,
                                            std::string_view title) {
    bool ok = false;
    const QString v = QInputDialog::getText(m_parent, titleOr(title), q(label),
                                            secret ? QLineEdit::Password : QLineEdit::Normal, q(initial), &ok);
    // Cancel gives nullopt, while an accepted empty field gives an empty string.
    if (!ok) return std::nullopt;
    return v.toStdString();
}

// disconnect drops the destroyed handler, which captures this, so a box closing after this object
// is gone cannot touch m_system.
QtMessageWindows::~QtMessageWindows() {
    if (m_diagnostic) m_diagnostic->close();
    for (auto& [id, box] : m_system) {
        if (box) {
            box->disconnect();
            box->close();
        }
    }
}

void QtMessageWindows::showDiagnostic(const std::string& text) {
    // At most one diagnostic box exists: later calls only replace its text, and once the user
    // closes it the QPointer is null and the next call builds a new one.
    if (!m_diagnostic) m_diagnostic = modeless(m_parent, QStringLiteral("诊断信息"), text);
    else m_diagnostic->setText(QString::fromStdString(text));
    m_diagnostic->raise();
}

// After a user close the box is deleted, so the null QPointer makes this false.
bool QtMessageWindows::diagnosticVisible() const { return m_diagnostic && m_diagnostic->isVisible(); }

int QtMessageWindows::openSystemMessage(const std::string& text) {
    const int id = m_next++;
    QMessageBox* box = modeless(m_parent, QStringLiteral("系统消息"), text);
    QObject::connect(box, &QObject::destroyed, [this, id] {
        // erase returns 1 only while the id is still mapped, so only user closes reach the
        // callback.
        if (m_system.erase(id) && onSystemMessageClosed) onSystemMessageClosed(id);
    });
    m_system.emplace(id, box);
    return id;
}

void QtMessageWindows::closeSystemMessage(int id) {
    auto it = m_system.find(id);
    if (it == m_system.end()) return;
    // The pointer is copied out before erase invalidates the iterator.
    QPointer<QMessageBox> box = it->second;
    m_system.erase(it);  // closing on request is not the user's close: no callback
    if (box) box->close();
}

}  // namespace lq
