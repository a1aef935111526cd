#pragma once

#include <QWidget>

namespace talma::media {

class TCompareForm : public QWidget
{
    Q_OBJECT
public:
    explicit TCompareForm(QWidget* parent = nullptr);
};

} // namespace talma::media
