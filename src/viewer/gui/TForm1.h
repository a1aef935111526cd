#pragma once

#include "data/Context.h"
#include "data/StudyKey.h"
#include "reading/core/ReadingOutcome.h"
#include "ui/BusyCursor.h"

#include <QList>
#include <QMainWindow>
#include <QString>

#include <memory>
#include <optional>

class QSplitter;
class QTableView;
class QWindow;

namespace talma::ui {
class RichTextBox;
}

namespace talma::reading {
class ReadingSession;
class SheetCommands;
} // namespace talma::reading

namespace talma::viewer {

class ImagePane;
class ImageTools;
class ImageView;
class LeftPanel;
class StudyActionsPanel;
class StudyGridModel;
class StudyLoader;
class StudyPanel;
class ThumbnailStrip;
class TopBarPanel;
class ViewerKeys;

// The study viewer, the main work window: a view of the reading session. It shows the session's
// study when the session says it changed, hands each control's press to the session, and words
// the outcomes.
class TForm1 : public QMainWindow
{
    Q_OBJECT
public:
    TForm1(Context& ctx, reading::ReadingSession& session, QWidget* parent = nullptr);
    ~TForm1() override;

    // Loads the current study of the study list. Returns once the last thumbnail is in the strip
    // and the study has its number; meanwhile the window keeps repainting and handling input. A
    // load started meanwhile (or EraseAll) takes over, and this one then returns early. The
    // "Display" button and the study grid start the same load without waiting for it.
    void BTDisplayClick();
    // Empties the strip and the view and closes the image record; a running load stops with it.
    void EraseAll();
    // Reads the "Sound recorded by" line of the study on screen again.
    void UpdateDisplaySoundby();
    // The activation steps: role rules, scratch file, and the reload while ReloadOnActivate is set.
    // Runs by itself when the window is shown or comes back from another window of the program.
    void FormActivate();

    // "<<Previous Patient" and "Next Patient >>", in that order.
    void NextPatientBTClick();
    void PrevBTClick();
    // "<<< Back to Worklist".
    void Button1Click();
    // "Edit report".
    void BTImpressionClick();
    // "Create a CD" and "Compare": the windows of the media subsystem, above the viewer, take it
    // from here.
    void Button2Click() { emit createCdRequested(); }
    void BitBtn3Click() { emit compareRequested(); }
    // "Dictated" and "Set negative result": carried out by the dictation and report windows.
    // Both act on the study on screen only.
    void BitBtn5Click()
    {
        if (studyOnScreen())
            emit dictatedRequested();
    }
    void SetNegativeClick()
    {
        if (studyOnScreen())
            emit negativeResultRequested();
    }
    // The user picked thumbnail cell `index`.
    void ImageEnMView1ImageSelect(int index);
    // Refreshes the report boxes from the image record.
    void PatientInfosDSDataChange();

    // The report sheet of the study on screen, which the session builds and sends; its
    // WithImages makes the next build fetch the study's images into the image pages (callers set
    // it before and clear it after). The commands are the report windows', handed over by the
    // application; without them the buttons do nothing.
    void setSheetCommands(reading::SheetCommands* commands) { m_sheet = commands; }
    // "Report" (the preview), or with WithImages the sheet with image pages to a PDF file.
    void ShowReportBTClick();
    // "Save Report".
    void SaveReportBTClick();
    // Builds the current study's sheet (image pages per WithImages) as the current document.
    void preparemyreport();
    // A report variable of the current document; nothing for a name that is not one.
    std::optional<QString> frxReport1GetValue(const QString& VarName) const;
    // Reads the radiologist's signature of the study on screen into the current document.
    void frxReport1BeforePrint();
    // "Print": the image in the view on the default printer.
    void BitBtn1Click();
    // "Fax" and "Send Mail".
    void FaxBTClick();
    void BitBtn4Click();
    // The study on screen when the study grid's current row is that study; otherwise the user is
    // told why nothing happens, and null.
    const LoadedStudy* studyOnScreen();

    // What other windows read.
    QString examBoxText() const;      // "Exam:" box
    QString patientFieldText() const; // "Patient:" field
    // Rows of the study grid the user selected, in the grid's order.
    QList<int> selectedStudyRows() const;

    ThumbnailStrip* thumbnailStrip() const;
    ImageView* imageView() const;
    ImageTools* imageTools() const;
    ui::RichTextBox* resultBox() const;
    ui::RichTextBox* impressionBox() const;
    QTableView* studyGrid() const;
    StudyLoader& loader() const;
    reading::ReadingSession& session() const { return m_reading; }
    // The keys, as the settings file left them.
    ViewerKeys& keys() const { return *m_keys; }

signals:
    // "Edit report": the application shows the report editor (its KeepText already cleared).
    void editReportRequested();
    // "<<< Back to Worklist"
    void backToWorklistRequested();
    void dictatedRequested();
    void negativeResultRequested();
    // Start of each activation: the editor lets go of its sound file.
    void activating();
    // Yes to the close question.
    void closeConfirmed();
    void createCdRequested();
    void compareRequested();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void connectControls();
    void connectLoader();
    StudyPanel& study() const;
    StudyActionsPanel& actions() const;
    void moveToPatient(bool previous);
    // Shows the session's study: its labels; the pictures come through the loader.
    void showSession();
    // Words a refusal or failure of the session; true when the operation was done.
    bool say(const reading::ReadingOutcome& outcome);
    void showImageRecord();
    // The image record names another study than the one on screen (moved to a row of that study
    // when the file name has one).
    bool imageRecordIsForeign();
    void followStudyCursor();
    void onFullImage(const QImage& image);
    void onFullData(const QImage& image);
    void onCellImage(const QImage& image, const QString& jpeg);
    void onImagesFinished(bool completed);
    void onErased();
    // Starts loading the current study without waiting for it; false on a database error (shown).
    bool startDisplay();
    void onFocusWindowChanged(QWindow* window);
    void runPendingShowActivation();
    void setLoadBusy(bool on);
    void setCellBusy(bool on);
    void updateBusy();

    Context& m_ctx;
    reading::ReadingSession& m_reading;
    ViewerKeys* m_keys = nullptr;
    reading::SheetCommands* m_sheet = nullptr;
    StudyGridModel* m_gridModel = nullptr;

    TopBarPanel* Panel3 = nullptr;
    QSplitter* m_splitter = nullptr;
    LeftPanel* Panel1 = nullptr;
    ImagePane* m_images = nullptr;

    // The quick first view on screen (its pixels' key and its instance), while its data travels.
    qint64 m_previewKey = 0;
    QString m_previewUid;
    bool m_loadBusy = false;
    bool m_cellBusy = false;
    // The hourglass while a load or a picked cell's picture runs.
    std::optional<ui::BusyCursor> m_busyCursor;
    // Activation bookkeeping: Qt delivers activation after show() returns, while a caller that
    // shows the window and loads at once expects the activation steps to have run first.
    bool m_showActivationPending = false;
    bool m_returnActivationDue = false;
};

} // namespace talma::viewer
