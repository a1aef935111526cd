#pragma once

#include <QScrollArea>

class QAbstractItemModel;

namespace talma::viewer {

class ImageProcessor;
class ImageTools;
class ImageView;
class StudyActionsPanel;
class StudyPanel;

// The viewer's left panel ("Panel1"): the image tools, the study part and the study's actions,
// scrolled when the screen is too low. The image tools hide and show it.
class LeftPanel : public QScrollArea
{
    Q_OBJECT
public:
    // The tools act on `view` through `processor`; `studies` is the study list's model.
    LeftPanel(ImageView* view, ImageProcessor* processor, QAbstractItemModel* studies,
              QWidget* parent = nullptr);

    ImageTools* tools = nullptr;
    StudyPanel* study = nullptr;
    StudyActionsPanel* actions = nullptr;
};

} // namespace talma::viewer
