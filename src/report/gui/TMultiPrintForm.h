#pragma once

#include <QWidget>

namespace talma::report {

class TMultiPrintForm : public QWidget
{
    Q_OBJECT
public:
    explicit TMultiPrintForm(QWidget* parent = nullptr);
};

} // namespace talma::report
