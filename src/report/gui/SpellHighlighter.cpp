/*
 * Underlines each word the spell engine rejects, working one text block at a time whenever the
 * highlighter asks for it.
 */
#include "report/gui/SpellHighlighter.h"

#include "report/core/SpellEngine.h"

namespace talma::report {

SpellHighlighter::SpellHighlighter(const SpellEngine& engine, QObject* parent)
    : QSyntaxHighlighter(parent), m_engine(engine)
{
}

void SpellHighlighter::highlightBlock(const QString& text)
{
    QTextCharFormat wrong;
    wrong.setUnderlineStyle(QTextCharFormat::WaveUnderline);
    wrong.setUnderlineColor(Qt::red);
    // Each word span is looked up on its own text and formatted in place; known words keep their
    // format.
    for (const WordSpan& w : wordsOf(text)) {
        if (!m_engine.isCorrect(text.mid(w.start, w.length)))
            setFormat(int(w.start), int(w.length), wrong);
    }
}

} // namespace talma::report
