#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTextEdit;

namespace talma::report {

class SpellEngine;

// The correction window: walks one box from the start, showing each unknown word in its
// sentence with suggestions, and replaces, skips or learns it. Not modal: the user may go on
// typing in the box, and the walk continues from the word after the one last shown.
class TSpellCheckForm : public QWidget
{
    Q_OBJECT
public:
    TSpellCheckForm(SpellEngine& engine, QWidget* parent = nullptr);

    // Starts at the beginning of `box`; shows the window, or says at once that nothing was found.
    void check(QTextEdit* box);

    // The word shown now (empty when none).
    QString currentWord() const;
    QStringList currentSuggestions() const;

    void Replace();
    void Ignore();
    void AddToDictionary();

signals:
    // The walk reached the end of the box.
    void finished();

private:
    void findNext(qsizetype from);
    void finish();
    void showWord();

    SpellEngine& m_engine;
    QPointer<QTextEdit> m_box;
    qsizetype m_start = 0;
    qsizetype m_length = 0;

    QTextEdit* m_context = nullptr;
    QListWidget* m_suggestions = nullptr;
    QLineEdit* m_changeTo = nullptr;
    QPushButton* m_replace = nullptr;
    QPushButton* m_ignore = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_close = nullptr;
};

} // namespace talma::report
