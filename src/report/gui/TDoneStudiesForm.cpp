#include "report/gui/TDoneStudiesForm.h"

namespace talma::report {

TDoneStudiesForm::TDoneStudiesForm(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("TDoneStudiesForm"));
}

} // namespace talma::report
