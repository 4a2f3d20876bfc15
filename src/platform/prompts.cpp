/*
 * Two implementations of Prompts. ScriptedPrompts records every call in asked and answers from
 * queues the caller fills. StderrPrompts prints to standard error and declines every question.
 */
#include "platform/prompts.h"

namespace lq {

void ScriptedPrompts::message(std::string_view text, std::string_view title, Icon icon) {
    asked.push_back({Asked::Message, std::string(text), std::string(title), icon});
}

bool ScriptedPrompts::yesNo(std::string_view text, std::string_view title) {
    asked.push_back({Asked::YesNo, std::string(text), std::string(title), Icon::Question});
    // Once yesNoAnswers is empty, every further question gets defaultYes.
    if (yesNoAnswers.empty()) return defaultYes;
    const bool a = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return a;
}

std::optional<std::string> ScriptedPrompts::input(std::string_view label, std::string_view, bool,
                                                  std::string_view title) {
    // The initial text and the secret flag are not stored; only the label and title are recorded.
    asked.push_back({Asked::Input, std::string(label), std::string(title), Icon::Question});
    if (inputAnswers.empty()) return std::nullopt;
    auto a = std::move(inputAnswers.front());
    inputAnswers.pop_front();
    return a;
}

std::vector<std::string> ScriptedPrompts::messages() const {
    std::vector<std::string> out;
    for (const auto& a : asked) {
        if (a.kind == Asked::Message) out.push_back(a.text);
    }
    return out;
}

}  // namespace lq

#include <iostream>

namespace lq {

void StderrPrompts::message(std::string_view text, std::string_view title, Icon) {
    if (!title.empty()) std::cerr << title << ": ";
    std::cerr << text << std::endl;
}

bool StderrPrompts::yesNo(std::string_view text, std::string_view title) {
    // The printed text ends with " [no]", so the log shows the answer that was given.
    message(std::string(text) + " [no]", title);
    return false;
}

std::optional<std::string> StderrPrompts::input(std::string_view, std::string_view, bool, std::string_view) {
    return std::nullopt;
}

}  // namespace lq
