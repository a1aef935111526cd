#pragma once

#include <QWidget>

class QGroupBox;
class QLabel;
class QSplitter;

namespace talma::ui {
class DataLabel;
class BusyIndicator;
} // namespace talma::ui

namespace talma::media {

class ImageCellStrip;

// The two studies' image rows of the comparison, left and right of a bar the user can drag.
class TFrameVue1 : public QWidget
{
    Q_OBJECT
public:
    explicit TFrameVue1(QWidget* parent = nullptr);

    QSplitter* splitter = nullptr;
    QWidget* RzSizePanel1 = nullptr;
    ui::DataLabel* ExamTitle1 = nullptr;
    ImageCellStrip* ImageEnMView1 = nullptr;
    QWidget* Panel1 = nullptr;
    ui::DataLabel* ExamTitle2 = nullptr;
    ImageCellStrip* ImageEnMView2 = nullptr;
    QGroupBox* DownGroup = nullptr;
    ui::BusyIndicator* DownAnimation = nullptr;
};

} // namespace talma::media
