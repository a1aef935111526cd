/*
 * A top-level window titled "Select a patient" that keeps the shared context and the please-wait
 * window by reference; its get-data click shows the please-wait window and then closes it.
 */
#include "worklist/TSelectPatientForm.h"

#include "ui/TPleaseWaitForm.h"

namespace talma::worklist {

TSelectPatientForm::TSelectPatientForm(Context& ctx, ui::TPleaseWaitForm& pleaseWait, QWidget* parent)
    : QWidget(parent, Qt::Window), m_ctx(ctx), m_pleaseWait(pleaseWait)
{
    setObjectName(QStringLiteral("TSelectPatientForm"));
    setWindowTitle(QStringLiteral("Select a patient"));
}

TSelectPatientForm::~TSelectPatientForm() = default;

void TSelectPatientForm::GetDataBTClick()
{
    m_pleaseWait.showNow();
    m_pleaseWait.close();
}

} // namespace talma::worklist
