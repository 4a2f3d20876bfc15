#pragma once
// The desktop's side of the user-facing ports: real message boxes and the diagnostic and
// "系统消息" windows.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>

#include "platform/messages.h"
#include "platform/prompts.h"

#include <QMessageBox>

namespace lq {

class QtPrompts : public Prompts {
public:
    explicit QtPrompts(QWidget* parent) : m_parent(parent) {}
    void message(std::string_view text, std::string_view title = {}, Icon icon = Icon::Information) override;
    bool yesNo(std::string_view text, std::string_view title = {}) override;
    std::optional<std::string> input(std::string_view label, std::string_view initial = {}, bool secret = false,
                                     std::string_view title = {}) override;

private:
    QPointer<QWidget> m_parent;
};

class QtMessageWindows : public MessageWindows {
public:
    explicit QtMessageWindows(QWidget* parent) : m_parent(parent) {}
    ~QtMessageWindows() override;
    void showDiagnostic(const std::string& text) override;
    bool diagnosticVisible() const override;
    int openSystemMessage(const std::string& text) override;
    void closeSystemMessage(int id) override;
    // Called when the user closes a system-message window (SystemMessages::closed).
    std::function<void(int)> onSystemMessageClosed;

private:
    QPointer<QWidget> m_parent;
    QPointer<QMessageBox> m_diagnostic;
    std::map<int, QPointer<QMessageBox>> m_system;
    int m_next = 1;
};

}  // namespace lq
