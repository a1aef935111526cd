#pragma once

#include <QWidget>

namespace talma::report {

class TDoneStudiesForm : public QWidget
{
    Q_OBJECT
public:
    explicit TDoneStudiesForm(QWidget* parent = nullptr);
};

} // namespace talma::report
