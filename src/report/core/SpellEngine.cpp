/*
 * Splits text into checkable words and checks them with Hunspell plus the user's own word list.
 * The constructor loads the dictionary pair, then the custom file, into the same Hunspell object.
 * isCorrect, suggestions and nextMisspelling consult that object, while words passed to ignore()
 * are held in a set for this run only. addToDictionary adds a word to Hunspell at once and
 * rewrites the custom file, so the word loads again at the next start. Without a dictionary every
 * word counts as correct and there are no suggestions.
 */
#include "report/core/SpellEngine.h"

#include <hunspell.hxx>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace talma::report {

namespace {

bool isApostrophe(QChar c)
{
    // Both the straight apostrophe and the typographic one (U+2019) can join the parts of a word.
    return c == QLatin1Char('\'') || c == QChar(0x2019);
}

std::string utf8(const QString& s)
{
    return s.toStdString();
}

} // namespace

QList<WordSpan> wordsOf(const QString& text)
{
    QList<WordSpan> words;
    const qsizetype n = text.size();
    qsizetype i = 0;
    // The outer loop skips separators, and the inner loop extends a run over letters, digits,
    // combining marks and an apostrophe followed by a letter. For example, "don't C5 O’Neill."
    // gives {0,5} and {9,7}, and C5 is dropped because it holds a digit.
    while (i < n) {
        if (!text.at(i).isLetterOrNumber()) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        bool digits = false;
        while (i < n) {
            const QChar c = text.at(i);
            if (c.isLetterOrNumber() || c.isMark()) {
                digits = digits || c.isDigit();
                ++i;
            } else if (isApostrophe(c) && i + 1 < n && text.at(i + 1).isLetter() && i > start) {
                ++i;
            } else {
                break;
            }
        }
        // The whole run is dropped when any character in it is a digit, so 3mm yields no word.
        if (!digits)
            words.append({start, i - start});
    }
    return words;
}

SpellEngine::SpellEngine(const QString& dictionaryBase, const QString& customFile) : m_customFile(customFile)
{
    const QString aff = dictionaryBase + QStringLiteral(".aff");
    const QString dic = dictionaryBase + QStringLiteral(".dic");
    // Both files must exist; otherwise m_hunspell stays null and available() is false.
    if (QFileInfo::exists(aff) && QFileInfo::exists(dic))
        m_hunspell = std::make_unique<Hunspell>(QFile::encodeName(aff).constData(),
                                                QFile::encodeName(dic).constData());
    if (!m_hunspell)
        return;
    // Custom words load only when a dictionary loaded; a missing or unreadable custom file simply
    // adds none.
    QFile own(m_customFile);
    if (own.open(QIODevice::ReadOnly | QIODevice::Text)) {
        while (!own.atEnd()) {
            const QString word = QString::fromUtf8(own.readLine()).trimmed();
            if (!word.isEmpty())
                m_hunspell->add(utf8(word));
        }
    }
}

SpellEngine::~SpellEngine() = default;

QString SpellEngine::defaultDictionary()
{
    return QStringLiteral("/usr/share/hunspell/en_US");
}

QString SpellEngine::defaultCustomFile()
{
    return QDir::current().filePath(QStringLiteral("custom.dic"));
}

bool SpellEngine::isCorrect(const QString& word) const
{
    // Ignored words are matched exactly as stored, before the apostrophe is replaced.
    if (!m_hunspell || m_ignored.contains(word))
        return true;
    // Hunspell does not know the typographic apostrophe that word processors put in.
    QString plain = word;
    plain.replace(QChar(0x2019), QLatin1Char('\''));
    return m_hunspell->spell(utf8(plain));
}

QStringList SpellEngine::suggestions(const QString& word) const
{
    QStringList out;
    if (!m_hunspell)
        return out;
    for (const std::string& s : m_hunspell->suggest(utf8(word)))
        out.append(QString::fromStdString(s));
    return out;
}

bool SpellEngine::addToDictionary(const QString& word, QString* error)
{
    if (word.isEmpty())
        return true;
    // Hunspell accepts the word even when the file write below fails.
    if (m_hunspell)
        m_hunspell->add(utf8(word));
    // Rewritten whole through a temporary file: a failed write never loses the words kept so far.
    QByteArray kept;
    QFile old(m_customFile);
    if (old.exists()) {
        if (!old.open(QIODevice::ReadOnly)) {
            if (error)
                *error = old.errorString();
            return false;
        }
        kept = old.readAll();
        old.close();
        // A last line without a newline gets one, so the new word starts its own line.
        if (!kept.isEmpty() && !kept.endsWith('\n'))
            kept += '\n';
    }
    QSaveFile file(m_customFile);
    // QSaveFile writes to a temporary file and commit() replaces the old one. The word is appended
    // without checking whether the file already holds it.
    if (!file.open(QIODevice::WriteOnly) || file.write(kept + word.toUtf8() + '\n') < 0 || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

WordSpan SpellEngine::nextMisspelling(const QString& text, qsizetype from) const
{
    // Words are found from the start of the text, and only those starting before from are skipped,
    // so a word straddling from is not checked.
    for (const WordSpan& w : wordsOf(text)) {
        if (w.start < from)
            continue;
        if (!isCorrect(text.mid(w.start, w.length)))
            return w;
    }
    // A default span with length 0 means no misspelling was found.
    return {};
}

} // namespace talma::report
