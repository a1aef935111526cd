#pragma once

#include "data/Context.h"
#include "worklist/core/WorklistFill.h"
#include "worklist/core/WorklistList.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QTableView;

namespace talma::ui {
class DataLabel;
class TPleaseWaitForm;
} // namespace talma::ui

namespace talma::worklist {

class WorklistGridModel;

// The worklist window ("Select a patient").
class TSelectPatientForm : public QWidget
{
    Q_OBJECT
public:
    TSelectPatientForm(Context& ctx, ui::TPleaseWaitForm& pleaseWait, QWidget* parent = nullptr);
    ~TSelectPatientForm() override;

    WorklistList& list() { return m_list; }
    WorklistFill& fill() { return m_fill; }
    WorklistGridModel& gridModel() { return *m_gridModel; }

    // "Refresh And Display All": please-wait window, then the full fill.
    void GetDataBTClick();
    // "OK" and Enter in a search box: a search by the four boxes.
    void SerachBTClick();
    // "Reset": empties the search boxes; the list stays as it is.
    void RsetBTClick();
    // A letter button: the patients whose name starts with the (lower-case) letter.
    void LetterBTClick(const QString& letter);
    void DailyReportBTClick();
    void StatusCBChange();
    // A double click on a row: hands the current row's patient over to the viewer, whose reading
    // session opens the patient's studies.
    void cxGrid1DBTableView1CellDblClick();
    // The viewer could not open the handed-over patient's studies: the database's text.
    void handOverFailed(const QString& error);
    // A click on a grid header (a column of WorklistList::Column).
    void cxGrid1HeaderClick(int column);
    // The role rules, run each time the window becomes active.
    void FormActivate();

    SearchBoxes searchBoxes() const;

signals:
    // The current row's patient is handed over; the application opens the patient's studies in
    // the reading session and shows the viewer.
    void patientHandedOver(const QString& patientId);
    void doneStudiesRequested();
    void multiPrintRequested();
    // The user answered Yes to the close question.
    void closeConfirmed();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void buildControls();
    void setUpGrid();
    void runFill(const QString& mode);
    void showListCurrent();
    void gridCurrentChanged(const QModelIndex& current);

    Context& m_ctx;
    ui::TPleaseWaitForm& m_pleaseWait;
    WorklistList m_list;
    WorklistFill m_fill;
    WorklistGridModel* m_gridModel = nullptr;
    bool m_syncing = false;

    QLineEdit* m_patientid = nullptr;
    QLineEdit* m_patientname = nullptr;
    QLineEdit* m_refdoctor = nullptr;
    QLineEdit* m_dos = nullptr;
    QComboBox* m_statusCB = nullptr;
    ui::DataLabel* m_note = nullptr;
    QTableView* m_grid = nullptr;
};

} // namespace talma::worklist
