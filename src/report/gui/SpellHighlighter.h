#pragma once

#include <QSyntaxHighlighter>

namespace talma::report {

class SpellEngine;

// Live spell checking: a red wavy underline under every word the engine does not know. Only the
// look of the text changes; the document and its modified flag stay as they are.
class SpellHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT
public:
    SpellHighlighter(const SpellEngine& engine, QObject* parent);

protected:
    void highlightBlock(const QString& text) override;

private:
    const SpellEngine& m_engine;
};

} // namespace talma::report
