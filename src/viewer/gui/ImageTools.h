#pragma once

#include <QKeySequence>
#include <QList>
#include <QPoint>
#include <QWidget>

class QAbstractButton;
class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QSlider;
class QToolButton;

namespace talma::viewer {

class ImageProcessor;
class ImageView;

// Brightness and contrast set by dragging over the image. The four values start at 0 and are
// never reset: the first step compares the mouse's screen X with a stored 0 (so it adds
// anywhere right of the screen's left edge), and the track bars' "Reset" does not touch them,
// so the next drag continues from where dragging left off.
class DragAdjust
{
public:
    enum class Change { None, Brightness, Contrast };

    // One mouse move. Left button alone steps brightness by 15, left button with Shift steps
    // contrast by 3: up when X moved right of the last step's X, down otherwise (a move
    // straight up or down lowers it too). Nothing while the pan button is pressed.
    Change mouseMove(int screenX, bool leftButton, bool shift, bool panPressed);

    int DragBrightness = 0;
    int DragBrightnessX = 0;
    int DragContrast = 0;
    int DragContrastX = 0;
};

// The image tools of the viewer's left panel, acting on one view and its processor, plus the
// view's popup menu. The window places this widget in its tool panel and connects the
// hide/display signals to its panel.
class ImageTools : public QWidget
{
    Q_OBJECT
public:
    ImageTools(ImageView* view, ImageProcessor* processor, QWidget* parent = nullptr);
    ~ImageTools() override;

    ImageView* view() const { return m_view; }
    ImageProcessor* processor() const { return m_processor; }
    DragAdjust& drag() { return m_drag; }
    const DragAdjust& drag() const { return m_drag; }

    // Controls, by the names the rest of the program and the tests use.
    QSlider* ZoomTrack = nullptr;
    QCheckBox* FitBT = nullptr;
    QPushButton* BTRotation2 = nullptr; // "<<<": counter-clockwise
    QPushButton* BTFlipv = nullptr;     // ">>>": clockwise
    QPushButton* Button6 = nullptr;     // "V.Flip"
    QPushButton* Button7 = nullptr;     // "H. Flip"
    QPushButton* Button4 = nullptr;     // "Undo"
    QToolButton* BTPan = nullptr;
    QPushButton* BFnegative = nullptr;
    QSlider* TrackBar1 = nullptr;   // contrast
    QPushButton* Button5 = nullptr; // contrast "Reset"
    QSlider* TrackBar6 = nullptr;   // brightness
    QPushButton* Button8 = nullptr; // brightness "Reset"

    // The keys of the tool buttons, as actions on the view (one per button, named after it
    // with "Key" appended).
    QList<QAction*> shortcutActions() const { return m_shortcuts; }

    // The view's popup menu: "Fit", "Rotation", "V. Flip", "H. Flip", "Hide Tools",
    // "Display Tools", "Create a CD" (the last has no action).
    QMenu* PopupMenu1 = nullptr;

    // Handlers; each reads the controls and acts on the view, processor or drag state.
    void ZoomTrackChange();
    void FitBTClick();
    void BTRotation2Click();
    void BTFlipvClick();
    void Button6Click();
    void Button7Click();
    void Button4Click();
    void BTPanClick();
    void BFnegativeClick();
    void TrackBar1Change();
    void Button5Click();
    void TrackBar6Change();
    void Button8Click();
    void ImageEnView1MouseMove(const QPoint& globalPos, Qt::MouseButtons buttons,
                               Qt::KeyboardModifiers modifiers);
    // Popup "Fit": fit on and now, zoom track disabled; the "Fit" check box is left alone.
    void PopupFitClick();

signals:
    void hideToolsRequested();
    void displayToolsRequested();

private:
    void buildControls();
    void buildPopupMenu();
    // A key for `button`, shown in its tooltip. The key lives on the image view, not on the
    // button, so it keeps working while the tool panel is hidden.
    void giveShortcut(QAbstractButton* button, const QString& hint, const QKeySequence& keys);

    ImageView* m_view;
    ImageProcessor* m_processor;
    DragAdjust m_drag;
    QList<QAction*> m_shortcuts;
};

} // namespace talma::viewer
