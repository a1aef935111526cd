#pragma once

#include "data/Context.h"
#include "worklist/WorklistList.h"

#include <QWidget>

namespace talma::ui {
class TPleaseWaitForm;
}

namespace talma::worklist {

// The worklist window ("Select a patient").
class TSelectPatientForm : public QWidget
{
    Q_OBJECT
public:
    TSelectPatientForm(Context& ctx, ui::TPleaseWaitForm& pleaseWait, QWidget* parent = nullptr);
    ~TSelectPatientForm() override;

    WorklistList& list() { return m_list; }

    // "Refresh And Display All": please-wait window, then the full fill.
    void GetDataBTClick();

signals:
    // WorklistQuery is open for the current row's patient; the application shows the viewer.
    void patientHandedOver();
    void doneStudiesRequested();
    void multiPrintRequested();
    // The user answered Yes to the close question.
    void closeConfirmed();

private:
    Context& m_ctx;
    ui::TPleaseWaitForm& m_pleaseWait;
    WorklistList m_list;
};

} // namespace talma::worklist
