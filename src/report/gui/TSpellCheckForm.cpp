/*
 * A non-modal window that walks one text box for words the SpellEngine does not know. check sets
 * the box and searches from position 0. Each find selects the word in the box, shows its paragraph
 * with the word marked, and lists suggestions. Replace, Ignore and Add each act on the shown word
 * and search on from just after it. A search that finds nothing, or a box that has gone away, ends
 * the walk with a message and the finished signal. m_start and m_length hold the shown word as
 * raw-text positions; a length of zero means no word is shown.
 */
#include "report/gui/TSpellCheckForm.h"

#include "report/core/SpellEngine.h"
#include "ui/Dialogs.h"
#include "ui/Label.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

namespace talma::report {

namespace {

QPushButton* action(QWidget* parent, const QString& name, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAccessibleName(caption);
    return b;
}

} // namespace

TSpellCheckForm::TSpellCheckForm(SpellEngine& engine, QWidget* parent)
    : QWidget(parent, Qt::Tool), m_engine(engine)
{
    setObjectName(QStringLiteral("TSpellCheckForm"));
    setWindowTitle(QStringLiteral("Spelling"));
    setAccessibleName(QStringLiteral("Spelling"));

    auto* grid = new QGridLayout(this);
    auto* notFound = new ui::Label(QStringLiteral("Not in dictionary:"), this);
    m_context = new QTextEdit(this);
    m_context->setObjectName(QStringLiteral("SpellContext"));
    m_context->setAccessibleName(QStringLiteral("Word in context"));
    m_context->setReadOnly(true);
    m_context->setMaximumHeight(70);
    notFound->setBuddy(m_context);

    auto* changeLabel = new ui::Label(QStringLiteral("Change to:"), this);
    m_changeTo = new QLineEdit(this);
    m_changeTo->setObjectName(QStringLiteral("SpellChangeTo"));
    m_changeTo->setAccessibleName(QStringLiteral("Change to"));
    changeLabel->setBuddy(m_changeTo);

    auto* suggestLabel = new ui::Label(QStringLiteral("Suggestions:"), this);
    m_suggestions = new QListWidget(this);
    m_suggestions->setObjectName(QStringLiteral("SpellSuggestions"));
    m_suggestions->setAccessibleName(QStringLiteral("Suggestions"));
    suggestLabel->setBuddy(m_suggestions);

    m_replace = action(this, QStringLiteral("SpellReplace"), QStringLiteral("Replace"));
    m_ignore = action(this, QStringLiteral("SpellIgnore"), QStringLiteral("Ignore"));
    m_add = action(this, QStringLiteral("SpellAdd"), QStringLiteral("Add to dictionary"));
    m_close = action(this, QStringLiteral("SpellClose"), QStringLiteral("Close"));

    grid->addWidget(notFound, 0, 0, 1, 2);
    grid->addWidget(m_context, 1, 0);
    grid->addWidget(changeLabel, 2, 0, 1, 2);
    grid->addWidget(m_changeTo, 3, 0);
    grid->addWidget(suggestLabel, 4, 0, 1, 2);
    grid->addWidget(m_suggestions, 5, 0);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {m_replace, m_ignore, m_add, m_close})
        buttons->addWidget(b);
    buttons->addStretch();
    grid->addLayout(buttons, 1, 1, 5, 1);

    // Picking a suggestion copies it into the change-to field, and a double-click replaces with it
    // at once.
    connect(m_suggestions, &QListWidget::currentTextChanged, m_changeTo, &QLineEdit::setText);
    connect(m_suggestions, &QListWidget::itemDoubleClicked, this, [this] { Replace(); });
    connect(m_replace, &QPushButton::clicked, this, &TSpellCheckForm::Replace);
    connect(m_ignore, &QPushButton::clicked, this, &TSpellCheckForm::Ignore);
    connect(m_add, &QPushButton::clicked, this, &TSpellCheckForm::AddToDictionary);
    connect(m_close, &QPushButton::clicked, this, &QWidget::hide);
    m_replace->setDefault(true);
    resize(420, 300);
}

void TSpellCheckForm::check(QTextEdit* box)
{
    m_box = box;
    findNext(0);
}

QString TSpellCheckForm::currentWord() const
{
    // The word is read from the box each time, so if the user typed in the box meanwhile it is
    // whatever text lies at the kept positions.
    if (!m_box || m_length == 0)
        return {};
    return m_box->document()->toRawText().mid(m_start, m_length);
}

QStringList TSpellCheckForm::currentSuggestions() const
{
    QStringList out;
    for (int i = 0; i < m_suggestions->count(); ++i)
        out.append(m_suggestions->item(i)->text());
    return out;
}

void TSpellCheckForm::findNext(qsizetype from)
{
    // m_box is a guarded pointer: if the box was destroyed it reads null and the walk ends.
    if (!m_box)
        return finish();
    // Raw text: its positions are the document's, block separators and objects included.
    const WordSpan w = m_engine.nextMisspelling(m_box->document()->toRawText(), from);
    if (w.length == 0)
        return finish();
    m_start = w.start;
    m_length = w.length;
    showWord();
}

void TSpellCheckForm::showWord()
{
    QTextCursor sel(m_box->document());
    sel.setPosition(int(m_start));
    sel.setPosition(int(m_start + m_length), QTextCursor::KeepAnchor);
    m_box->setTextCursor(sel);
    m_box->ensureCursorVisible();

    const QString word = currentWord();
    const QTextBlock block = sel.block();
    const QString sentence = block.text();
    // The word's offset inside its block: a word at 120 in a block starting at 100 gives 20, so
    // the first 20 characters come before the marked word.
    const int at = int(m_start) - block.position();
    m_context->clear();
    QTextCursor c(m_context->document());
    c.insertText(sentence.left(at));
    QTextCharFormat marked;
    marked.setForeground(Qt::red);
    marked.setFontWeight(QFont::Bold);
    c.insertText(word, marked);
    // An empty format, so the text after the word is not red and bold like the word.
    c.insertText(sentence.mid(at + word.size()), QTextCharFormat());

    m_suggestions->clear();
    m_suggestions->addItems(m_engine.suggestions(word));
    // The change-to field starts with the first suggestion, or with the word itself when there is
    // none, so in that case Replace without an edit changes nothing.
    m_changeTo->setText(m_suggestions->count() > 0 ? m_suggestions->item(0)->text() : word);
    if (m_suggestions->count() > 0)
        m_suggestions->setCurrentRow(0);
    if (!isVisible()) {
        show();
        raise();
    }
}

void TSpellCheckForm::Replace()
{
    if (!m_box || m_length == 0)
        return;
    const QString with = m_changeTo->text();
    QTextCursor c(m_box->document());
    c.setPosition(int(m_start));
    c.setPosition(int(m_start + m_length), QTextCursor::KeepAnchor);
    // The replacement keeps the format of the word it replaces.
    c.insertText(with, c.charFormat());
    // The search resumes after the new text, whose length may differ. A 5-letter word at 10
    // replaced by 3 letters resumes at 13, which skips the replacement itself.
    findNext(m_start + with.size());
}

void TSpellCheckForm::Ignore()
{
    if (m_length == 0)
        return;
    findNext(m_start + m_length);
}

void TSpellCheckForm::AddToDictionary()
{
    if (m_length == 0)
        return;
    QString error;
    // A failed save only shows the error; the walk still moves past the word.
    if (!m_engine.addToDictionary(currentWord(), &error))
        ui::dialogs().error(QStringLiteral("The word could not be kept in the dictionary file: ") + error);
    findNext(m_start + m_length);
}

// Clearing m_length first makes Replace, Ignore and Add do nothing until the next check finds a
// word.
void TSpellCheckForm::finish()
{
    m_length = 0;
    m_suggestions->clear();
    m_context->clear();
    m_changeTo->clear();
    hide();
    ui::dialogs().information(QStringLiteral("The spelling check is complete."));
    emit finished();
}

} // namespace talma::report
