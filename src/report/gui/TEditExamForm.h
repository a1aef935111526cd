#pragma once

#include <QWidget>

namespace talma::report {

class TEditExamForm : public QWidget
{
    Q_OBJECT
public:
    explicit TEditExamForm(QWidget* parent = nullptr);
};

} // namespace talma::report
