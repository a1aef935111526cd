#include "report/gui/TEditExamForm.h"

namespace talma::report {

TEditExamForm::TEditExamForm(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("TEditExamForm"));
}

void TEditExamForm::closeMediaPlayer()
{
    // No player yet: the editor does not play dictations.
}

} // namespace talma::report
