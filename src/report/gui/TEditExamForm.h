#pragma once

#include <QWidget>

namespace talma::report {

class TEditExamForm : public QWidget
{
    Q_OBJECT
public:
    explicit TEditExamForm(QWidget* parent = nullptr);

    // Lets go of the dictation's sound file (the viewer's activation asks for it).
    void closeMediaPlayer();
};

} // namespace talma::report
