#include "report/gui/TMultiPrintForm.h"

namespace talma::report {

TMultiPrintForm::TMultiPrintForm(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("TMultiPrintForm"));
}

} // namespace talma::report
