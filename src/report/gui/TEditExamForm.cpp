#include "report/gui/TEditExamForm.h"

#include "data/Clock.h"
#include "data/DataModule.h"
#include "data/Log.h"
#include "dictation/core/Dictation.h"
#include "reading/core/ReadingSession.h"
#include "report/core/Macros.h"
#include "report/core/ReportHtml.h"
#include "report/core/ReportTimeStamp.h"
#include "report/core/SpellEngine.h"
#include "report/gui/OverwriteQuestion.h"
#include "report/gui/ReportCommands.h"
#include "report/gui/RichTextToolBar.h"
#include "report/gui/SpellHighlighter.h"
#include "report/gui/TMediaPlayer.h"
#include "report/gui/TSpellCheckForm.h"
#include "ui/BusyCursor.h"
#include "ui/Dialogs.h"
#include "ui/Label.h"
#include "ui/RichTextBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

namespace talma::report {

namespace {

const QString kImpressionFile = QStringLiteral("impression.wav");

QPushButton* button(QWidget* parent, const QString& name, const QString& caption,
                    const QString& accessible = {})
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAccessibleName(accessible.isEmpty() ? caption : accessible);
    return b;
}

QLabel* label(QWidget* parent, const QString& text, QWidget* buddy)
{
    auto* l = new ui::Label(text, parent);
    l->setBuddy(buddy);
    return l;
}

// Runs while an operation of the window shows its boxes: the activations they cause are not the
// user coming back from elsewhere.
class Busy
{
public:
    explicit Busy(int& counter) : m_counter(counter) { ++m_counter; }
    ~Busy() { --m_counter; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    int& m_counter;
};

} // namespace

TEditExamForm::TEditExamForm(Context& ctx, reading::ReadingSession& session, ReportCommands* sheet,
                             const QLocale& locale, QWidget* parent)
    : QWidget(parent, Qt::Window), m_ctx(ctx), m_reading(session), m_sheet(sheet), m_locale(locale),
      m_spell(
          std::make_unique<SpellEngine>(SpellEngine::defaultDictionary(), SpellEngine::defaultCustomFile()))
{
    setObjectName(QStringLiteral("TEditExamForm"));
    setWindowTitle(QStringLiteral("Exam impression"));
    setAccessibleName(QStringLiteral("Exam impression"));

    auto* layout = new QVBoxLayout(this);
    buildHeader(this);
    auto* header = new QGridLayout;
    header->addWidget(label(this, QStringLiteral("Patient name:"), RzDBEdit2), 0, 0);
    header->addWidget(RzDBEdit2, 0, 1);
    header->addWidget(label(this, QStringLiteral("Exam:"), RzDBMemo1), 1, 0, Qt::AlignTop);
    header->addWidget(RzDBMemo1, 1, 1);
    layout->addLayout(header);

    auto* macros = new QHBoxLayout;
    DBLookupComboBox1 = new QComboBox(this);
    DBLookupComboBox1->setObjectName(QStringLiteral("DBLookupComboBox1"));
    DBLookupComboBox1->setAccessibleName(QStringLiteral("Macro"));
    DBLookupComboBox1->setMinimumContentsLength(24);
    Button6 = button(this, QStringLiteral("Button6"), QStringLiteral("OK"), QStringLiteral("Apply macro"));
    macroedit = new QLineEdit(this);
    macroedit->setObjectName(QStringLiteral("macroedit"));
    macroedit->setAccessibleName(QStringLiteral("Macro Title"));
    SaveMacroBT = button(this, QStringLiteral("SaveMacroBT"), QStringLiteral("Save as macro"));
    macros->addWidget(label(this, QStringLiteral("Macro :"), DBLookupComboBox1));
    macros->addWidget(DBLookupComboBox1, 1);
    macros->addWidget(Button6);
    macros->addSpacing(12);
    macros->addWidget(label(this, QStringLiteral("Macro Title"), macroedit));
    macros->addWidget(macroedit, 1);
    macros->addWidget(SaveMacroBT);
    layout->addLayout(macros);

    auto box = [this](QGroupBox** group, ui::RichTextBox** text, RichTextToolBar** bar, const QString& name,
                      const QString& title, const QString& groupName) {
        *group = new QGroupBox(title, this);
        (*group)->setObjectName(groupName);
        *text = new ui::RichTextBox(*group);
        (*text)->setObjectName(name);
        (*text)->setAccessibleName(title.trimmed() + QStringLiteral(" text"));
        *bar = new RichTextToolBar(*text, name, title.trimmed(), *group);
        auto* v = new QVBoxLayout(*group);
        v->addWidget(*bar);
        v->addWidget(*text);
        (*text)->installEventFilter(this);
    };
    box(&ResultGroup, &ResultText1, &ResultToolBar, QStringLiteral("ResultText1"),
        QStringLiteral("  Results      "), QStringLiteral("ResultGroup"));
    box(&ImpressionGroup, &ImpressionText, &ImpressionToolBar, QStringLiteral("ImpressionText"),
        QStringLiteral("Impression"), QStringLiteral("ImpressionGroup"));
    layout->addWidget(ResultGroup, 3);
    layout->addWidget(ImpressionGroup, 2);
    // From the Results text straight on to the Impression text; the formatting bars come after.
    setTabOrder(ResultText1, ImpressionText);

    auto* actions = new QHBoxLayout;
    Button1 = button(this, QStringLiteral("Button1"), QStringLiteral("Save"), QStringLiteral("Save report"));
    Button5 = button(this, QStringLiteral("Button5"), QStringLiteral("Reset ( as new)"),
                     QStringLiteral("Reset as new"));
    Button3 = button(this, QStringLiteral("Button3"), QStringLiteral("Spell Check"),
                     QStringLiteral("Spell check results"));
    ResultChek = new QCheckBox(QStringLiteral("Auto spellcheking"), this);
    ResultChek->setObjectName(QStringLiteral("ResultChek"));
    ResultChek->setAccessibleName(QStringLiteral("Automatic spell checking"));
    DictationBT = button(this, QStringLiteral("DictationBT"), QStringLiteral("Play dictation"));
    MediaPlayer2 = new TMediaPlayer(this);
    MediaPlayer2->setObjectName(QStringLiteral("MediaPlayer2"));
    MediaPlayer2->setAccessibleName(QStringLiteral("Dictation player"));
    MediaPlayer2->setFileName(kImpressionFile);
    Button2 =
        button(this, QStringLiteral("Button2"), QStringLiteral("Close"), QStringLiteral("Close editor"));
    // The report is written, saved and left without the mouse: Ctrl+S saves, Escape closes (the
    // text stays in the boxes), Ctrl+Tab goes from Results to Impression (Tab is the report's).
    Button1->setShortcut(QKeySequence::Save);
    Button1->setToolTip(
        QStringLiteral("Save (%1)").arg(Button1->shortcut().toString(QKeySequence::NativeText)));
    Button2->setShortcut(Qt::Key_Escape);
    Button2->setToolTip(QStringLiteral("Close (Esc)"));
    for (QWidget* w :
         std::initializer_list<QWidget*>{Button1, Button5, Button3, ResultChek, DictationBT, MediaPlayer2})
        actions->addWidget(w);
    actions->addStretch();
    actions->addWidget(Button2);
    layout->addLayout(actions);

    // Kept outside the visible area, as the window always had it; reachable only by its handler.
    Button4 = button(this, QStringLiteral("Button4"), QStringLiteral("Spell Check"),
                     QStringLiteral("Spell check impression"));
    Button4->setGeometry(-400, -400, 90, 25);

    ExamReasonLabel = new ui::Label(this);
    ExamReasonLabel->setObjectName(QStringLiteral("ExamReasonLabel"));
    ExamReasonLabel->hide();

    m_spellWindow = new TSpellCheckForm(*m_spell, this);
    m_resultSpelling = new SpellHighlighter(*m_spell, this);
    m_impressionSpelling = new SpellHighlighter(*m_spell, this);

    connect(Button1, &QPushButton::clicked, this, &TEditExamForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TEditExamForm::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TEditExamForm::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TEditExamForm::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TEditExamForm::Button5Click);
    connect(Button6, &QPushButton::clicked, this, &TEditExamForm::Button6Click);
    connect(SaveMacroBT, &QPushButton::clicked, this, &TEditExamForm::SaveMacroBTClick);
    connect(ResultChek, &QCheckBox::clicked, this, &TEditExamForm::ResultChekClick);
    connect(DictationBT, &QPushButton::clicked, this, &TEditExamForm::DictationBTClick);
    connect(ResultToolBar, &RichTextToolBar::spellCheckRequested, this, &TEditExamForm::Button3Click);
    connect(ImpressionToolBar, &RichTextToolBar::spellCheckRequested, this, &TEditExamForm::Button4Click);
    connect(MediaPlayer2, &TMediaPlayer::failed, this,
            [](const QString& error) { ui::dialogs().error(error); });
    connect(&m_ctx.dm.Macroquery, &Query::changed, this, &TEditExamForm::fillMacroList);
    connect(DBLookupComboBox1, &QComboBox::activated, this, [this](int index) {
        if (!m_fillingMacros)
            m_ctx.dm.Macroquery.moveTo(index);
    });

    // Save and Reset wait for a successful read of a held study; a recording left by an earlier
    // run belongs to no study this run holds.
    updateWriteButtons();
    removeRecording();
    resize(820, 700);
}

TEditExamForm::~TEditExamForm() = default;

const ReportSession& TEditExamForm::report() const
{
    return m_reading.report();
}

void TEditExamForm::buildHeader(QWidget* parent)
{
    RzDBEdit2 = new QLineEdit(parent);
    RzDBEdit2->setObjectName(QStringLiteral("RzDBEdit2"));
    RzDBEdit2->setAccessibleName(QStringLiteral("Patient name"));
    RzDBEdit2->setReadOnly(true);
    RzDBMemo1 = new QPlainTextEdit(parent);
    RzDBMemo1->setObjectName(QStringLiteral("RzDBMemo1"));
    RzDBMemo1->setAccessibleName(QStringLiteral("Exam"));
    RzDBMemo1->setReadOnly(true);
    RzDBMemo1->setMaximumHeight(RzDBMemo1->fontMetrics().lineSpacing() * 3 + 12);
}

// ------------------------------------------------------------------------------ activation

bool TEditExamForm::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate && isVisible())
        FormActivate();
    return QWidget::event(e);
}

void TEditExamForm::showEvent(QShowEvent* e)
{
    if (!e->spontaneous())
        FormShow();
    QWidget::showEvent(e);
}

void TEditExamForm::FormShow()
{
    move(0, 0);
    // Writing starts in the Results box, not in the read-only header.
    ResultText1->setFocus(Qt::OtherFocusReason);
}

void TEditExamForm::FormActivate()
{
    if (m_busy)
        return;
    Busy busy(m_busy);
    closeMediaPlayer();
    // Returning to the viewer must not reload its study list.
    m_reading.ReloadOnActivate = false;
    const EditorStudy current = m_reading.editorStudy();
    if (current.isEmpty()) {
        // The viewer shows no study: whatever the editor holds stays, and nothing else is loaded.
        if (m_reading.report().holds())
            syncMacroList(m_reading.report().held());
        return;
    }
    switch (m_reading.report().activation(current, KeepText, hasUnsavedReport())) {
    case ReportSession::Activation::Keep:
        // "Keep" also comes before any study was held (the boxes were only entered).
        if (m_reading.report().holds())
            syncMacroList(m_reading.report().held());
        return;
    case ReportSession::Activation::AskDiscard:
        if (!ui::dialogs().confirm(
                QStringLiteral("The report for %1 has not been saved.\n"
                               "Discard it and open the report of the study now shown in the viewer?")
                    .arg(heldStudyName()))) {
            m_reading.keepReportAgainst(current);
            syncMacroList(m_reading.report().held());
            return;
        }
        break;
    case ReportSession::Activation::Load:
        break;
    }
    loadStudy();
}

void TEditExamForm::loadStudy()
{
    // The recording of the study held before must not be heard with this one.
    closeMediaPlayer();
    if (m_reading.openReport().kind == reading::ReadingOutcome::Kind::Refused)
        return; // nothing on screen to open
    const StoredReport& stored = m_reading.openedReport();
    const EditorStudy study = m_reading.report().held();
    updateWriteButtons();
    RzDBEdit2->setText(study.patientName);
    RzDBMemo1->setPlainText(study.key.exam);
    ExamReasonLabel->setText(stored.examReason);
    syncMacroList(study);
    // On a failed read the boxes must not keep the text of the study held before.
    Loaddata(stored.result, stored.impression);
    // Shown once while the same failure repeats: closing the box activates the window again.
    const QString failure =
        stored.ok() ? QString() : study.key.patientId + study.key.dos + study.key.exam + stored.error;
    if (!failure.isEmpty() && failure != m_loadFailure)
        ui::dialogs().error(stored.error);
    m_loadFailure = failure;
}

void TEditExamForm::syncMacroList(const EditorStudy& study)
{
    // The viewer opens the list for the study it shows; the editor may hold another one.
    const Query& macros = m_ctx.dm.Macroquery;
    bool group = false;
    bool owner = false;
    const qint64 groupId = study.macroGroupId.toLongLong(&group);
    const qint64 ownerId = study.reportingRadiologistId.toLongLong(&owner);
    if (macros.isOpen() && group && owner &&
        macros.boundValue(QStringLiteral(":1")).toLongLong() == groupId &&
        macros.boundValue(QStringLiteral(":2")).toLongLong() == ownerId)
        return;
    // Tried once per study: the error box's closing activates the window again, and a list that
    // cannot open must not bring the box back every time.
    const QStringList attempt{study.macroGroupId, study.reportingRadiologistId};
    if (attempt == m_macroListFailed)
        return;
    QString error;
    if (openMacroList(m_ctx.dm.Macroquery, study.macroGroupId, study.reportingRadiologistId, &error)) {
        m_macroListFailed.clear();
        return;
    }
    m_macroListFailed = attempt;
    ui::dialogs().error(error);
}

void TEditExamForm::fillMacroList()
{
    const Query& macros = m_ctx.dm.Macroquery;
    m_fillingMacros = true;
    QList<qint64> ids;
    const int idColumn = macros.fieldIndex(QStringLiteral("macroid"));
    for (int r = 0; macros.isOpen() && r < macros.recordCount(); ++r)
        ids.append(macros.valueAt(r, idColumn).toLongLong());
    QList<qint64> shown;
    for (int i = 0; i < DBLookupComboBox1->count(); ++i)
        shown.append(DBLookupComboBox1->itemData(i).toLongLong());
    if (ids != shown || DBLookupComboBox1->count() == 0) {
        DBLookupComboBox1->clear();
        const int titleColumn = macros.fieldIndex(QStringLiteral("title"));
        for (int r = 0; r < ids.size(); ++r)
            DBLookupComboBox1->addItem(macros.valueAt(r, titleColumn).toString(), ids[r]);
        // A freshly opened list shows no pick, while its first row is the current macro.
        DBLookupComboBox1->setCurrentIndex(-1);
    } else if (DBLookupComboBox1->currentIndex() != -1 || macros.recNo() > 0) {
        DBLookupComboBox1->setCurrentIndex(macros.recNo());
    }
    m_fillingMacros = false;
}

void TEditExamForm::Loaddata(const QString& result, const QString& impression)
{
    if (KeepText)
        return;
    ResultChek->setChecked(false);
    setLiveSpelling(false);
    ResultText1->moveCursor(QTextCursor::Start);
    ImpressionText->moveCursor(QTextCursor::Start);
    ResultText1->loadHtml(result.toUtf8());
    ImpressionText->loadHtml(impression.toUtf8());
}

bool TEditExamForm::hasUnsavedReport() const
{
    return ResultText1->document()->isModified() || ImpressionText->document()->isModified();
}

QString TEditExamForm::heldStudyName() const
{
    if (!m_reading.report().holds())
        return {};
    const EditorStudy& s = m_reading.report().held();
    return s.patientName + QStringLiteral(", ") + s.key.exam;
}

bool TEditExamForm::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::KeyPress && (watched == ResultText1 || watched == ImpressionText)) {
        // Tab is typed into the report; with Ctrl it moves on, as out of any text that takes Tab.
        const auto* key = static_cast<QKeyEvent*>(e);
        if ((key->modifiers() & Qt::ControlModifier) &&
            (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
            const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
            focusNextPrevChild(!back);
            return true;
        }
    }
    if (e->type() == QEvent::FocusIn && (watched == ResultText1 || watched == ImpressionText)) {
        // Entering a box, not the window coming back to the front after the correction window.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            watched == ResultText1 ? ResultText1Enter() : ImpressionTextEnter();
    }
    return QWidget::eventFilter(watched, e);
}

// ------------------------------------------------------------------------------ save and reset

void TEditExamForm::Button1Click()
{
    Busy busy(m_busy);
    const ReportTexts texts{reportHtml(ResultText1->html()), reportHtml(ImpressionText->html()),
                            ResultText1->plainText(), ImpressionText->plainText()};
    using Kind = reading::ReadingOutcome::Kind;
    reading::ReadingOutcome saved = m_reading.saveReport(texts, reportTimeStamp(currentDateTime(), m_locale));
    while (saved.kind == Kind::ChangedElsewhere) {
        if (!overwriteChanged(saved, QStringLiteral("Save your text over it, or keep your text in the editor "
                                                    "without saving it?")))
            return;
        saved = m_reading.saveReport(texts, reportTimeStamp(currentDateTime(), m_locale));
    }
    if (saved.kind == Kind::Failed) {
        ui::dialogs().error(saved.error);
        return;
    }
    if (saved.kind == Kind::Refused) {
        switch (saved.refusal) {
        case reading::Refusal::ResultsMissing:
            ui::dialogs().warning(QStringLiteral("The Results field are required to save study"));
            ResultText1->setFocus(Qt::OtherFocusReason);
            return;
        case reading::Refusal::ImpressionMissing:
            ui::dialogs().warning(QStringLiteral("The impression field are required to save study."));
            ImpressionText->setFocus(Qt::OtherFocusReason);
            return;
        case reading::Refusal::NotRead:
            ui::dialogs().error(notReadText());
            return;
        default:
            ui::dialogs().error(
                QStringLiteral("The report was not saved: this study is no longer in the worklist."));
            return;
        }
    }
    ResultText1->document()->setModified(false);
    ImpressionText->document()->setModified(false);
    // The study saved stays held while the questions are open: the activations they cause are this
    // operation's own and change nothing.
    ui::dialogs().warning(QStringLiteral("Result and impression saved"));
    if (!ui::dialogs().confirm(QStringLiteral("Do you want the result be faxed to the  Physician?")))
        return;
    queueFax();
}

void TEditExamForm::queueFax()
{
    if (!m_sheet) {
        ui::dialogs().error(
            QStringLiteral("The report was saved but cannot be faxed: faxing is not available."));
        return;
    }
    // The sheet of the study just saved, which the session holds for the editor.
    m_sheet->faxEditorsReport();
}

void TEditExamForm::Button5Click()
{
    Busy busy(m_busy);
    if (!ui::dialogs().confirm(QStringLiteral("Do you really want to set this case as \"NEW\" ?")))
        return;
    using Kind = reading::ReadingOutcome::Kind;
    reading::ReadingOutcome reset = m_reading.resetReport();
    while (reset.kind == Kind::ChangedElsewhere) {
        if (!overwriteChanged(reset,
                              QStringLiteral("Set it to NEW over the stored report, or keep your text in "
                                             "the editor and the stored report as they are?")))
            return;
        reset = m_reading.resetReport();
    }
    if (reset.kind == Kind::Refused) {
        if (reset.refusal == reading::Refusal::NotRead)
            ui::dialogs().error(notReadText());
        else
            ui::dialogs().error(
                QStringLiteral("Nothing was changed: this study is no longer in the worklist."));
        return;
    }
    if (!reset.ok()) {
        ui::dialogs().error(reset.error);
        return;
    }
    // The boxes keep their text until the next activation reloads the emptied report; that text
    // is what was stored, not something to ask about.
    ResultText1->document()->setModified(false);
    ImpressionText->document()->setModified(false);
    ui::dialogs().message(QStringLiteral("this case has been set to NEW"));
}

bool TEditExamForm::overwriteChanged(const reading::ReadingOutcome& refused, const QString& choice)
{
    const QString question = changedElsewhereText(refused.storedTimeStamp) + QLatin1Char('\n') + choice;
    if (askOverwrite(m_reading.changedReport(), question, QStringLiteral("Keep my text")) ==
        OverwriteAnswer::Keep)
        return false;
    m_reading.overwriteReportChange();
    return true;
}

QString TEditExamForm::notReadText()
{
    return QStringLiteral("The stored report of this study could not be read, so nothing was changed. Open "
                          "the study again from the viewer.");
}

void TEditExamForm::updateWriteButtons()
{
    const bool writable = m_reading.report().holds() && m_reading.report().readSucceeded();
    Button1->setEnabled(writable);
    Button5->setEnabled(writable);
    // Nothing is typed over a stored report nobody has seen: text typed there could never be
    // saved, and as unsaved text it would keep the next activation from reading the report again.
    const bool unread = m_reading.report().holds() && !m_reading.report().readSucceeded();
    ResultText1->setReadOnly(unread);
    ImpressionText->setReadOnly(unread);
}

void TEditExamForm::Button2Click()
{
    hide();
}

// ------------------------------------------------------------------------------ spelling

void TEditExamForm::startSpellCheck(ui::RichTextBox* box)
{
    KeepText = true;
    if (!m_spell->available()) {
        ui::dialogs().error(QStringLiteral("The spelling dictionary is not installed."));
        return;
    }
    m_spellWindow->check(box);
}

void TEditExamForm::Button3Click()
{
    startSpellCheck(ResultText1);
}

void TEditExamForm::Button4Click()
{
    startSpellCheck(ImpressionText);
}

void TEditExamForm::ResultChekClick()
{
    setLiveSpelling(ResultChek->isChecked());
}

void TEditExamForm::setLiveSpelling(bool on)
{
    m_resultSpelling->setDocument(on ? ResultText1->document() : nullptr);
    m_impressionSpelling->setDocument(on ? ImpressionText->document() : nullptr);
}

// ------------------------------------------------------------------------------ dictation

void TEditExamForm::DictationBTClick()
{
    Busy busy(m_busy);
    closeMediaPlayer();
    if (!m_reading.report().holds())
        return;
    const EditorStudy& s = m_reading.report().held();
    const dictation::SoundFetch fetched =
        dictation::Playsound(m_ctx.dm, s.key, QDir::current().filePath(kImpressionFile));
    SoundFound = fetched.found;
    if (!fetched.ok()) {
        ui::dialogs().error(fetched.error);
        return;
    }
    if (!SoundFound) {
        ui::dialogs().information(QStringLiteral("No sound to play"));
        return;
    }
    MediaPlayer2->open();
    MediaPlayer2->play();
}

// ------------------------------------------------------------------------------ macros

void TEditExamForm::Button6Click()
{
    if (KeepText || (m_reading.report().holds() && !m_reading.report().readSucceeded()))
        return;
    // Only a macro the user picked replaces what was typed: an empty list or no pick leaves the
    // boxes as they are.
    const Query& macros = m_ctx.dm.Macroquery;
    if (DBLookupComboBox1->currentIndex() < 0 || !macros.isOpen() || macros.recordCount() == 0)
        return;
    ResultChek->setChecked(false);
    setLiveSpelling(false);
    // An edit like typing: Ctrl+Z in a box brings back what it held. A macro's text is not stored
    // as this study's report until saved.
    ResultText1->replaceAsEdit(macros.text(QStringLiteral("result")));
    ImpressionText->replaceAsEdit(macros.text(QStringLiteral("impression")));
}

void TEditExamForm::SaveMacroBTClick()
{
    Busy busy(m_busy);
    const reading::ReadingOutcome saved = m_reading.saveMacro(
        macroedit->text(), reportHtml(ResultText1->html()), reportHtml(ImpressionText->html()));
    if (saved.kind == reading::ReadingOutcome::Kind::Refused)
        return; // no study held
    const bool stored = saved.ok() || saved.step == reading::FailedStep::MacroList;
    if (!stored) {
        ui::dialogs().error(saved.error);
        return;
    }
    ui::dialogs().information(QStringLiteral("Macro saved - This form will be closed to refresh data"));
    if (!saved.ok())
        ui::dialogs().error(QStringLiteral("The macro list could not be refreshed: %1").arg(saved.error));
    close();
}

void TEditExamForm::closeMediaPlayer()
{
    MediaPlayer2->close();
    // The file is only ever played by the press that fetched it: once let go, it goes, so no
    // later Play can reach a recording of another study.
    removeRecording();
}

void TEditExamForm::removeRecording()
{
    const QString file = QDir::current().filePath(kImpressionFile);
    if (QFile::exists(file) && !QFile::remove(file))
        qCWarning(lcData) << "the previous dictation recording could not be removed:" << file;
}

} // namespace talma::report
