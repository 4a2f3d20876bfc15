/*
 * Plain-text editor with a child margin widget that shows line numbers. The margin has no drawing
 * of its own and asks the editor to paint it. The viewport's left margin reserves room for it.
 * updateRequest keeps the margin scrolled or repainted in step with the text. Marks drive two
 * things: the colour of the margin numbers and the full-width line backgrounds. Any edit clears
 * all marks.
 */
#include "app/formula_source_edit.h"

#include <QPainter>
#include <QTextBlock>

namespace lq {
namespace {

// Sits over the reserved left margin. Its width comes from the editor and its painting is
// forwarded to paintLineNumbers.
class LineNumberMargin : public QWidget {
public:
    explicit LineNumberMargin(FormulaSourceEdit* edit) : QWidget(edit), m_edit(edit) {}
    QSize sizeHint() const override { return {m_edit->lineNumberWidth(), 0}; }

protected:
    void paintEvent(QPaintEvent* event) override { m_edit->paintLineNumbers(event); }

private:
    FormulaSourceEdit* m_edit;
};

}  // namespace

FormulaSourceEdit::FormulaSourceEdit(QWidget* parent) : QPlainTextEdit(parent), m_margin(new LineNumberMargin(this)) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono(QStringLiteral("Monospace"));
    mono.setStyleHint(QFont::TypeWriter);
    setFont(mono);
    // A new line can add a digit, so the reserved margin width is recomputed.
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { updateMargin(); });
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        // A non-zero dy means the text scrolled, so the margin moves by the same amount. Otherwise
        // only the changed strip is repainted.
        if (dy)
            m_margin->scroll(0, dy);
        else
            m_margin->update(0, rect.y(), m_margin->width(), rect.height());
    });
    // A mark belongs to the text that was compiled; once the text changes it may point elsewhere.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        // The guard avoids clearing and repainting on every keystroke when nothing is marked.
        if (!m_marks.empty()) setMarks({});
    });
    updateMargin();
}

int FormulaSourceEdit::lineNumberWidth() const {
    int digits = 2;
    // Starts at two digits and adds one for each power of ten from 100 up. 99 lines give 2 digits,
    // 100 give 3, 1000 give 4.
    for (int n = blockCount(); n >= 100; n /= 10) ++digits;
    // 8 pixels of padding plus the width of one digit times the digit count.
    return 8 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * digits;
}

void FormulaSourceEdit::updateMargin() { setViewportMargins(lineNumberWidth(), 0, 0, 0); }

void FormulaSourceEdit::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    const QRect r = contentsRect();
    // Placed in the contents rect, not the viewport, so it fills the space that setViewportMargins
    // left on the left.
    m_margin->setGeometry(QRect(r.left(), r.top(), lineNumberWidth(), r.height()));
}

void FormulaSourceEdit::paintLineNumbers(QPaintEvent* event) {
    QPainter p(m_margin);
    p.fillRect(event->rect(), QColor(0xf0, 0xf0, 0xf0));
    QTextBlock block = firstVisibleBlock();
    // Converts the first visible block to viewport coordinates so the numbers line up with the
    // text when scrolled.
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    while (block.isValid() && top <= event->rect().bottom()) {
        const int height = qRound(blockBoundingRect(block).height());
        // Blocks that end above the damaged area are skipped, but their height still advances top.
        if (block.isVisible() && top + height >= event->rect().top()) {
            const int line = block.blockNumber() + 1;
            bool marked = false;
            // A line is drawn red if any mark names it, whether that mark is an error or a
            // warning.
            for (const Mark& m : m_marks) marked = marked || m.line == line;
            p.setPen(marked ? QColor(0xc0, 0, 0) : QColor(0x80, 0x80, 0x80));
            p.drawText(0, top, m_margin->width() - 4, height, Qt::AlignRight | Qt::AlignVCenter, QString::number(line));
        }
        block = block.next();
        top += height;
    }
}

void FormulaSourceEdit::setMarks(std::vector<Mark> marks) {
    m_marks = std::move(marks);
    updateMarks();
    m_margin->update();
}

void FormulaSourceEdit::updateMarks() {
    QList<QTextEdit::ExtraSelection> selections;
    for (const Mark& m : m_marks) {
        // Marks past the last line of the current text are silently dropped.
        const QTextBlock block = document()->findBlockByNumber(m.line - 1);
        if (!block.isValid()) continue;
        QTextEdit::ExtraSelection s;
        // Error lines get a light red background and warnings a light yellow one.
        s.format.setBackground(m.error ? QColor(0xff, 0xd0, 0xd0) : QColor(0xff, 0xf4, 0xc0));
        s.format.setProperty(QTextFormat::FullWidthSelection, true);
        s.cursor = QTextCursor(block);
        selections << s;
    }
    setExtraSelections(selections);
}

void FormulaSourceEdit::goToLine(int line) {
    const int count = document()->blockCount();
    const int n = std::clamp(line, 1, count) - 1;
    QTextCursor c(document()->findBlockByNumber(n));
    c.movePosition(QTextCursor::StartOfBlock);
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    setTextCursor(c);
    ensureCursorVisible();
    setFocus();
}

}  // namespace lq
