#pragma once

#include "dicom/core/ViewWindow.h"
#include "viewer/core/KeyMap.h"
#include "viewer/core/ViewHistory.h"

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
    QPushButton* BTFlipv = nullptr;     // ">>>": turns clockwise; the established name says flip
    QPushButton* Button6 = nullptr;     // "V.Flip"
    QPushButton* Button7 = nullptr;     // "H. Flip"
    QPushButton* Button4 = nullptr;     // "Undo"
    QToolButton* BTPan = nullptr;
    QPushButton* BFnegative = nullptr;
    QSlider* TrackBar1 = nullptr;   // contrast
    QPushButton* Button5 = nullptr; // contrast "Reset"
    QSlider* TrackBar6 = nullptr;   // brightness
    QPushButton* Button8 = nullptr; // brightness "Reset"

    // The keys of the image tools, as actions on the view: one per row of the key table's tool
    // part, named after its button (or its setting name) with "Key" appended.
    QList<QAction*> shortcutActions() const { return m_shortcuts; }
    // Binds the tool keys as `keys` has them and names them in the tooltips.
    void setKeys(const KeyMap& keys);
    const KeyMap& keys() const { return m_keys; }
    // Carries out a tool action as its key does; false for an action that is not an image tool.
    bool perform(KeyAction action);

    // The views of the image on screen, as the view's picture keeps them; another image starts
    // anew.
    const ViewHistory& history() const;
    ViewState viewState() const;
    // Shows `state`: image data, zoom, scroll, drawing settings and the controls.
    void showState(const ViewState& state);
    void historyBack();
    void historyForward();
    // Both tracks to preset `index` (0..3) in one step of the history. On a picture with its
    // full data the presets are windows in the data's units instead (1 the header's, 2 to 4 as
    // `windowPresets` has them for its modality), and both tracks go to 0 to move from there.
    void applyPreset(int index);
    void setWindowPresets(const dicom::WindowPresets& presets) { m_windowPresets = presets; }
    const dicom::WindowPresets& windowPresets() const { return m_windowPresets; }
    // Back to the view the image was first shown with, as one step.
    void resetView();
    void zoomStep(bool in);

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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void hideToolsRequested();
    void displayToolsRequested();

private:
    void buildControls();
    void buildPopupMenu();
    // The keys live on the image view, not on the buttons, so they keep working while the tool
    // panel is hidden.
    void buildKeys();
    void trackHistory();
    void onImageChanged();
    ViewHistory& views();
    // Keeps the view as a step of the history unless a batch of changes is under way.
    void commitView();
    void stepTrack(QSlider* track, int delta);

    ImageView* m_view;
    // Kept apart from m_view: the filter also sees the viewport's events while the view is being
    // destroyed, when the view can no longer be asked for it.
    QObject* m_viewport = nullptr;
    ImageProcessor* m_processor;
    DragAdjust m_drag;
    QList<QAction*> m_shortcuts;
    KeyMap m_keys;
    dicom::WindowPresets m_windowPresets;
    bool m_restoring = false;
    // Several control changes that make one step (a preset, a key): counted while open.
    int m_batch = 0;
    friend class ViewBatch;
};

} // namespace talma::viewer
