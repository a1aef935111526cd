#pragma once

#include <QWidget>

namespace talma::media {

class TDownloadForm : public QWidget
{
    Q_OBJECT
public:
    explicit TDownloadForm(QWidget* parent = nullptr);
};

} // namespace talma::media
