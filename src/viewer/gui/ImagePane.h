#pragma once

#include <QWidget>

namespace talma::viewer {

class ImageProcessor;
class ImageView;
class ThumbnailStrip;

// The viewer's centre: the full-size image and, right of it, the thumbnail column ("Panel2").
class ImagePane : public QWidget
{
    Q_OBJECT
public:
    explicit ImagePane(QWidget* parent = nullptr);

    ImageView* ImageEnView1 = nullptr;
    ImageProcessor* ImageEnProc1 = nullptr;
    QWidget* Panel2 = nullptr;
    ThumbnailStrip* ImageEnMView1 = nullptr;
};

} // namespace talma::viewer
