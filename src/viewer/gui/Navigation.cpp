/*
 * Steps through the worklist and reopens the study list, for when the viewer changes patient.
 */
#include "viewer/gui/Navigation.h"

#include "data/DataModule.h"
#include "worklist/core/WorklistList.h"

namespace talma::viewer {

QString currentWorklistPatient(const worklist::WorklistList& list)
{
    const worklist::WorklistRow* row = list.currentRow();
    return row ? row->patientid : QString();
}

QString stepPatient(worklist::WorklistList& list, PatientStep step)
{
    // prior()/next() refuse at the ends, which leaves the same patient to be reloaded.
    if (step == PatientStep::Previous)
        list.prior();
    else
        list.next();
    return currentWorklistPatient(list);
}

bool reopenStudyList(TDataModule1& dm, const QString& patientId, QString* error)
{
    Query& studies = dm.WorklistQuery;
    // The query is closed before :1 is rebound, so the reopened query runs with the new patient
    // id.
    studies.close();
    studies.bindText(QStringLiteral(":1"), patientId);
    if (studies.open())
        return true;
    // The error text is written only when the caller passes a pointer.
    if (error)
        *error = studies.lastError();
    return false;
}

} // namespace talma::viewer
