#include "media/gui/TDownloadForm.h"

namespace talma::media {

TDownloadForm::TDownloadForm(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("TDownloadForm"));
}

} // namespace talma::media
