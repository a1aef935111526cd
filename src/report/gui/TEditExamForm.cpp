#include "report/gui/TEditExamForm.h"

namespace talma::report {

TEditExamForm::TEditExamForm(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("TEditExamForm"));
}

} // namespace talma::report
