#include "media/gui/TCompareForm.h"

namespace talma::media {

TCompareForm::TCompareForm(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("TCompareForm"));
}

} // namespace talma::media
