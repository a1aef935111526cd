#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class Hunspell;

namespace talma::report {

// A word of a text: where it starts and how long it is, in UTF-16 units.
struct WordSpan
{
    qsizetype start = 0;
    qsizetype length = 0;
    bool operator==(const WordSpan&) const = default;
};

// Words as the spell checker sees them: letters with apostrophes inside (don't, O'Neill). Runs
// with digits (C5, 3mm) are not words to check.
QList<WordSpan> wordsOf(const QString& text);

// Hunspell with the American English dictionary and the user's own words. The user's words live
// in a plain file (one word a line, UTF-8) in the working folder, so they survive restarts.
class SpellEngine
{
public:
    // `dictionaryBase` is the dictionary's path without ".aff"/".dic".
    SpellEngine(const QString& dictionaryBase, const QString& customFile);
    ~SpellEngine();
    SpellEngine(const SpellEngine&) = delete;
    SpellEngine& operator=(const SpellEngine&) = delete;

    static QString defaultDictionary();
    static QString defaultCustomFile(); // in the working folder

    bool available() const { return m_hunspell != nullptr; }
    bool isCorrect(const QString& word) const;
    QStringList suggestions(const QString& word) const;
    // Adds the word to the user's words and to their file; false with the reason when the file
    // cannot be written (the word is then still accepted for this run).
    bool addToDictionary(const QString& word, QString* error = nullptr);
    // Accepted for the rest of this run only.
    void ignore(const QString& word) { m_ignored.insert(word); }

    // The first misspelled word that starts at or after `from`; length 0 when there is none.
    WordSpan nextMisspelling(const QString& text, qsizetype from) const;

private:
    std::unique_ptr<Hunspell> m_hunspell;
    QString m_customFile;
    QSet<QString> m_ignored;
};

} // namespace talma::report
