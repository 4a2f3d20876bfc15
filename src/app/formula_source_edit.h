#pragma once
// The source box of the formula editor: plain text with the line numbers in a margin, and the
// lines the compiler complained about marked (errors red, warnings yellow).

#include <QPlainTextEdit>
#include <vector>

namespace lq {

class FormulaSourceEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    struct Mark {
        int line = 0;  // 1-based
        bool error = true;
    };

    explicit FormulaSourceEdit(QWidget* parent = nullptr);

    void setMarks(std::vector<Mark> marks);
    const std::vector<Mark>& marks() const { return m_marks; }
    // Puts the cursor at the start of `line` (1-based; clamped to the text) with the line selected.
    void goToLine(int line);
    // 1-based line of the cursor.
    int cursorLine() const { return textCursor().blockNumber() + 1; }

    int lineNumberWidth() const;
    void paintLineNumbers(QPaintEvent* event);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateMargin();
    void updateMarks();

    QWidget* m_margin;
    std::vector<Mark> m_marks;
};

}  // namespace lq
