#pragma once
// Message boxes and small questions. The desktop shows real dialogs; the command-line program
// answers from its options; tests script the answers and read back what was asked.

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lq {

class Prompts {
public:
    enum class Icon { Information, Warning, Error, Question };
    virtual ~Prompts() = default;
    // Texts are UTF-8.
    virtual void message(std::string_view text, std::string_view title = {}, Icon icon = Icon::Information) = 0;
    virtual bool yesNo(std::string_view text, std::string_view title = {}) = 0;
    // nullopt when cancelled. A secret input is never echoed or recorded.
    virtual std::optional<std::string> input(std::string_view label, std::string_view initial = {},
                                             bool secret = false, std::string_view title = {}) = 0;
};

class ScriptedPrompts : public Prompts {
public:
    struct Asked {
        enum Kind { Message, YesNo, Input } kind;
        std::string text;
        std::string title;
        Icon icon = Icon::Information;
    };

    void message(std::string_view text, std::string_view title = {}, Icon icon = Icon::Information) override;
    bool yesNo(std::string_view text, std::string_view title = {}) override;
    std::optional<std::string> input(std::string_view label, std::string_view initial = {}, bool secret = false,
                                     std::string_view title = {}) override;

    // Answers used in order; when they run out, yesNo answers `defaultYes` and input cancels.
    std::deque<bool> yesNoAnswers;
    std::deque<std::optional<std::string>> inputAnswers;
    bool defaultYes = false;
    std::vector<Asked> asked;

    // Texts of all messages so far (convenience for assertions).
    std::vector<std::string> messages() const;
};

}  // namespace lq

namespace lq {

// For runs without a desktop (the command-line program, --batch): messages go to stderr as
// "title: text", questions are answered no, inputs are cancelled.
class StderrPrompts : public Prompts {
public:
    void message(std::string_view text, std::string_view title = {}, Icon icon = Icon::Information) override;
    bool yesNo(std::string_view text, std::string_view title = {}) override;
    std::optional<std::string> input(std::string_view label, std::string_view initial = {}, bool secret = false,
                                     std::string_view title = {}) override;
};

}  // namespace lq
