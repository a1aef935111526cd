#pragma once

#include "data/Context.h"
#include "reading/core/ReadingOutcome.h"
#include "report/core/ReportSession.h"

#include <QLocale>
#include <QStringList>
#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace talma::reading {
class ReadingSession;
}
namespace talma::ui {
class RichTextBox;
}

namespace talma::report {

class RichTextToolBar;
class SpellEngine;
class SpellHighlighter;
class ReportCommands;
class TMediaPlayer;
class TSpellCheckForm;

// The report editor ("Exam impression"), a view of the reading session's report: the session
// holds the study the editor loaded and the read its boxes show, and every write, the fax, the
// macros and the dictation act on that study, never on whatever the viewer shows at the moment.
// Becoming active loads the viewer's current study only when that cannot lose typed text.
class TEditExamForm : public QWidget
{
    Q_OBJECT
public:
    // `sheet` may be null: the fax answer then reports that faxing is not available. `locale` gives
    // the time stamp's formats (the workstation's, read once at start-up).
    TEditExamForm(Context& ctx, reading::ReadingSession& session, ReportCommands* sheet,
                  const QLocale& locale, QWidget* parent = nullptr);
    ~TEditExamForm() override;

    // Set by a spell check; while set, activation leaves the boxes alone.
    bool KeepText = false;
    // Set when the last "Play dictation" wrote a recording.
    bool SoundFound = false;

    void FormShow(); // to the top left corner of the screen
    void FormActivate();
    void ResultText1Enter() { KeepText = false; }
    void ImpressionTextEnter() { KeepText = false; }
    void Loaddata(const QString& result, const QString& impression);
    void Button1Click();     // "Save"
    void Button2Click();     // "Close"
    void Button5Click();     // "Reset ( as new)"
    void Button3Click();     // "Spell Check" (Results)
    void Button4Click();     // "Spell Check" (Impression)
    void ResultChekClick();  // "Auto spellcheking"
    void DictationBTClick(); // "Play dictation"
    void Button6Click();     // "OK": apply the current macro
    void SaveMacroBTClick(); // "Save as macro"
    // Lets go of the dictation's sound file (the viewer's activation asks for it).
    void closeMediaPlayer();

    // Text in the boxes that is not stored (typed, corrected or taken from a macro).
    bool hasUnsavedReport() const;
    // "<patient name>, <exam>" of the held study, for questions about its unsaved text.
    QString heldStudyName() const;
    const ReportSession& report() const;

    ui::RichTextBox* resultBox() const { return ResultText1; }
    ui::RichTextBox* impressionBox() const { return ImpressionText; }
    TMediaPlayer* player() const { return MediaPlayer2; }
    TSpellCheckForm* spellWindow() const { return m_spellWindow; }
    SpellEngine& spellEngine() const { return *m_spell; }

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildHeader(QWidget* parent);
    // Opens the report of the study on screen through the reading session and shows it.
    void loadStudy();
    void syncMacroList(const EditorStudy& study);
    void fillMacroList();
    void startSpellCheck(ui::RichTextBox* box);
    void setLiveSpelling(bool on);
    void queueFax();
    void updateWriteButtons();
    void removeRecording();
    static QString notReadText();
    // Another workstation stored the report since it was read: true when the user chose to write
    // over it (the next write compares with what they were shown), false to keep their text.
    bool overwriteChanged(const reading::ReadingOutcome& refused, const QString& choice);

    Context& m_ctx;
    // Holds the report the boxes show: its study, the read, and the writes over that read.
    reading::ReadingSession& m_reading;
    ReportCommands* m_sheet;
    QLocale m_locale;
    std::unique_ptr<SpellEngine> m_spell;
    int m_busy = 0; // inside an operation: activations it causes (message boxes) change nothing

    QLineEdit* RzDBEdit2 = nullptr;
    QPlainTextEdit* RzDBMemo1 = nullptr;
    QLabel* ExamReasonLabel = nullptr;
    QComboBox* DBLookupComboBox1 = nullptr;
    QPushButton* Button6 = nullptr;
    QLineEdit* macroedit = nullptr;
    QPushButton* SaveMacroBT = nullptr;
    QGroupBox* ResultGroup = nullptr;
    QGroupBox* ImpressionGroup = nullptr;
    ui::RichTextBox* ResultText1 = nullptr;
    ui::RichTextBox* ImpressionText = nullptr;
    RichTextToolBar* ResultToolBar = nullptr;
    RichTextToolBar* ImpressionToolBar = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button5 = nullptr;
    QCheckBox* ResultChek = nullptr;
    QPushButton* DictationBT = nullptr;
    TMediaPlayer* MediaPlayer2 = nullptr;
    TSpellCheckForm* m_spellWindow = nullptr;
    SpellHighlighter* m_resultSpelling = nullptr;
    SpellHighlighter* m_impressionSpelling = nullptr;
    bool m_fillingMacros = false;
    QStringList m_macroListFailed; // group and owner of the last reopening that failed
    QString m_loadFailure;         // study and error of the last load, when it failed
};

} // namespace talma::report
