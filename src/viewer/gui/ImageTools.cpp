/*
 * Builds the tool panel beside the image view: zoom and fit, rotation, flips, undo, pan, negative,
 * contrast and brightness, along with a context menu on the view, keyboard shortcuts and
 * mouse-drag adjustments. Pixel changes go through the ImageProcessor, while zoom and drawing
 * settings go straight to the ImageView. Every user change ends in commitView, which records a
 * snapshot of the view and controls into the history held by the view's picture. ViewBatch defers
 * that commit to the end of the outermost batch, and showState walks the history without
 * recording. The constructor builds widgets before keys and history wiring, which look the widgets
 * and menu actions up.
 */
#include "viewer/gui/ImageTools.h"

#include "ui/Widgets.h"
#include "viewer/core/ScreenPicture.h"
#include "viewer/gui/ImageProcessor.h"
#include "viewer/gui/ImageView.h"

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>

#include <algorithm>

namespace talma::viewer {

using ui::named;

// Control changes made inside one batch are one step of the view history.
class ViewBatch
{
public:
    // Batches nest (perform opens one, and zoomStep opens another inside it); only the destructor
    // that brings the count back to zero commits.
    explicit ViewBatch(ImageTools* tools) : m_tools(tools) { ++m_tools->m_batch; }
    ~ViewBatch()
    {
        if (--m_tools->m_batch == 0)
            m_tools->commitView();
    }
    ViewBatch(const ViewBatch&) = delete;
    ViewBatch& operator=(const ViewBatch&) = delete;

private:
    ImageTools* m_tools;
};

// Each move event changes the value by a fixed step in the direction of travel, not by the
// distance moved. A move from x 100 to 140 adds 15 to brightness once; with Shift, 3 to contrast.
// Each mode keeps its own last x, and a move with no change in x counts as leftward. Nothing is
// updated while pan is on or the left button is up.
DragAdjust::Change DragAdjust::mouseMove(int screenX, bool leftButton, bool shift, bool panPressed)
{
    if (panPressed || !leftButton)
        return Change::None;
    if (!shift) {
        DragBrightness += screenX > DragBrightnessX ? 15 : -15;
        DragBrightnessX = screenX;
        return Change::Brightness;
    }
    DragContrast += screenX > DragContrastX ? 3 : -3;
    DragContrastX = screenX;
    return Change::Contrast;
}

namespace {

// Ticks are drawn below; single is the arrow-key step and page the click-on-groove step.
QSlider* makeTrack(int min, int max, int pos, int tick, int single, int page, QWidget* parent)
{
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setRange(min, max);
    s->setValue(pos);
    s->setTickInterval(tick);
    s->setTickPosition(QSlider::TicksBelow);
    s->setSingleStep(single);
    s->setPageStep(page);
    return s;
}

// Four-way arrows: the pan button has a hint but no caption.
QIcon panIcon()
{
    // Drawn at 32 by 32 and shown at 20 by 20 on the button.
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 40), 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(16, 4), QPointF(16, 28));
    p.drawLine(QPointF(4, 16), QPointF(28, 16));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 40, 40));
    QPainterPath heads;
    heads.addPolygon(QPolygonF({QPointF(16, 1), QPointF(11, 8), QPointF(21, 8)}));
    heads.addPolygon(QPolygonF({QPointF(16, 31), QPointF(11, 24), QPointF(21, 24)}));
    heads.addPolygon(QPolygonF({QPointF(1, 16), QPointF(8, 11), QPointF(8, 21)}));
    heads.addPolygon(QPolygonF({QPointF(31, 16), QPointF(24, 11), QPointF(24, 21)}));
    p.drawPath(heads);
    return QIcon(pm);
}

} // namespace

// trackHistory must come last: it connects to the buttons and menu actions that the earlier steps
// create. setKeys, run from buildKeys, also finds the buttons by name.
ImageTools::ImageTools(ImageView* view, ImageProcessor* processor, QWidget* parent)
    : QWidget(parent), m_view(view), m_processor(processor)
{
    setObjectName(QStringLiteral("ImageTools"));
    buildControls();
    buildPopupMenu();
    connect(m_view, &ImageView::mouseMoved, this, &ImageTools::ImageEnView1MouseMove);
    buildKeys();
    trackHistory();
}

ImageTools::~ImageTools() = default;

void ImageTools::buildControls()
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);

    auto label = [this](const QString& name, const QString& text) {
        return named(new QLabel(text, this), name, text.trimmed());
    };

    // Zoom: 100..5000 so the track's tenth gives 10..500 percent.
    auto* zoomLabel = label(QStringLiteral("Label4"), QStringLiteral("Zoom"));
    // A position of 1000 is 100 percent. Steps of 10 and 100 move the zoom by 1 and 10 percent.
    ZoomTrack = named(makeTrack(100, 5000, 100, 1000, 10, 100, this), QStringLiteral("ZoomTrack"),
                      QStringLiteral("Zoom"));
    zoomLabel->setBuddy(ZoomTrack);
    FitBT = named(new QCheckBox(QStringLiteral("Fit"), this), QStringLiteral("FitBT"), QStringLiteral("Fit"));
    FitBT->setChecked(true);
    grid->addWidget(zoomLabel, 0, 0);
    grid->addWidget(ZoomTrack, 0, 1, 1, 2);
    grid->addWidget(FitBT, 0, 3);

    auto* rotLabel = label(QStringLiteral("Label5"), QStringLiteral("Rotation"));
    // BTFlipv is the clockwise rotate button; its slot calls rotateRight.
    BTRotation2 = named(new QPushButton(QStringLiteral("<<<"), this), QStringLiteral("BTRotation2"),
                        QStringLiteral("Rotate counter-clockwise"));
    BTFlipv = named(new QPushButton(QStringLiteral(">>>"), this), QStringLiteral("BTFlipv"),
                    QStringLiteral("Rotate clockwise"));
    grid->addWidget(rotLabel, 1, 0);
    grid->addWidget(BTRotation2, 1, 1);
    grid->addWidget(BTFlipv, 1, 2);

    auto* flipLabel = label(QStringLiteral("Label6"), QStringLiteral("Flip "));
    Button6 = named(new QPushButton(QStringLiteral("V.Flip"), this), QStringLiteral("Button6"),
                    QStringLiteral("Vertical flip"));
    Button7 = named(new QPushButton(QStringLiteral("H. Flip"), this), QStringLiteral("Button7"),
                    QStringLiteral("Horizontal flip"));
    grid->addWidget(flipLabel, 2, 0);
    grid->addWidget(Button6, 2, 1);
    grid->addWidget(Button7, 2, 2);

    Button4 = named(new QPushButton(QStringLiteral("Undo"), this), QStringLiteral("Button4"),
                    QStringLiteral("Undo"));
    BTPan = named(new QToolButton(this), QStringLiteral("BTPan"), QStringLiteral("Pan"));
    BTPan->setCheckable(true);
    BTPan->setIcon(panIcon());
    BTPan->setIconSize(QSize(20, 20));
    BFnegative = named(new QPushButton(QStringLiteral("Negative"), this), QStringLiteral("BFnegative"),
                       QStringLiteral("Negative"));
    grid->addWidget(Button4, 3, 1);
    grid->addWidget(BTPan, 3, 0, Qt::AlignLeft);
    grid->addWidget(BFnegative, 3, 2);

    auto* contrastLabel = label(QStringLiteral("Label7"), QStringLiteral("Contrast"));
    // Contrast and brightness run from -255 to 255; the tick and page of 16 match the keys'
    // kTrackStep.
    TrackBar1 = named(makeTrack(-255, 255, 0, 16, 1, 16, this), QStringLiteral("TrackBar1"),
                      QStringLiteral("Contrast"));
    contrastLabel->setBuddy(TrackBar1);
    Button5 = named(new QPushButton(QStringLiteral("Reset"), this), QStringLiteral("Button5"),
                    QStringLiteral("Reset contrast"));
    grid->addWidget(contrastLabel, 4, 0);
    grid->addWidget(TrackBar1, 4, 1, 1, 2);
    grid->addWidget(Button5, 4, 3);

    auto* brightLabel = label(QStringLiteral("Label8"), QStringLiteral("Brightness"));
    TrackBar6 = named(makeTrack(-255, 255, 0, 16, 1, 16, this), QStringLiteral("TrackBar6"),
                      QStringLiteral("Brightness"));
    brightLabel->setBuddy(TrackBar6);
    Button8 = named(new QPushButton(QStringLiteral("Reset"), this), QStringLiteral("Button8"),
                    QStringLiteral("Reset brightness"));
    grid->addWidget(brightLabel, 5, 0);
    grid->addWidget(TrackBar6, 5, 1, 1, 2);
    grid->addWidget(Button8, 5, 3);

    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);

    connect(ZoomTrack, &QSlider::valueChanged, this, &ImageTools::ZoomTrackChange);
    connect(FitBT, &QCheckBox::toggled, this, &ImageTools::FitBTClick);
    connect(BTRotation2, &QPushButton::clicked, this, &ImageTools::BTRotation2Click);
    connect(BTFlipv, &QPushButton::clicked, this, &ImageTools::BTFlipvClick);
    connect(Button6, &QPushButton::clicked, this, &ImageTools::Button6Click);
    connect(Button7, &QPushButton::clicked, this, &ImageTools::Button7Click);
    connect(Button4, &QPushButton::clicked, this, &ImageTools::Button4Click);
    connect(BTPan, &QToolButton::toggled, this, &ImageTools::BTPanClick);
    connect(BFnegative, &QPushButton::clicked, this, &ImageTools::BFnegativeClick);
    connect(TrackBar1, &QSlider::valueChanged, this, &ImageTools::TrackBar1Change);
    connect(Button5, &QPushButton::clicked, this, &ImageTools::Button5Click);
    connect(TrackBar6, &QSlider::valueChanged, this, &ImageTools::TrackBar6Change);
    connect(Button8, &QPushButton::clicked, this, &ImageTools::Button8Click);
}

void ImageTools::buildPopupMenu()
{
    // Parented to the view, so the menu lives as long as the view.
    PopupMenu1 = new QMenu(m_view);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    auto add = [this](const char* name, const QString& text) {
        QAction* a = PopupMenu1->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    connect(add("Fit1", QStringLiteral("Fit")), &QAction::triggered, this, &ImageTools::PopupFitClick);
    // The menu's Rotation turns clockwise, using the same slot as the clockwise button.
    connect(add("Rotation1", QStringLiteral("Rotation")), &QAction::triggered, this,
            &ImageTools::BTFlipvClick);
    connect(add("VFlip1", QStringLiteral("V. Flip")), &QAction::triggered, this, &ImageTools::Button6Click);
    connect(add("HFlip1", QStringLiteral("H. Flip")), &QAction::triggered, this, &ImageTools::Button7Click);
    connect(add("HideTools1", QStringLiteral("Hide Tools")), &QAction::triggered, this,
            &ImageTools::hideToolsRequested);
    connect(add("DisplayTools1", QStringLiteral("Display Tools")), &QAction::triggered, this,
            &ImageTools::displayToolsRequested);
    add("CreateaCD1", QStringLiteral("Create a CD"));

    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_view, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu1->popup(m_view->viewport()->mapToGlobal(pos)); });
}

void ImageTools::ZoomTrackChange()
{
    // The tenth of the position: 1000 gives 100 percent, and 5000 gives 500.
    m_view->setZoom(ZoomTrack->value() / 10.0);
}

void ImageTools::FitBTClick()
{
    if (FitBT->isChecked()) {
        m_view->setAutoFit(true);
        m_view->fit();
        ZoomTrack->setEnabled(false);
    } else {
        m_view->setAutoFit(false);
        ZoomTrack->setEnabled(true);
        // The raw position, not its tenth: unchecking with the track at 1000 shows 1000 %.
        m_view->setZoom(ZoomTrack->value());
    }
}

void ImageTools::PopupFitClick()
{
    m_view->setAutoFit(true);
    m_view->fit();
    ZoomTrack->setEnabled(false);
}

void ImageTools::BTRotation2Click()
{
    m_processor->rotateLeft();
}

void ImageTools::BTFlipvClick()
{
    m_processor->rotateRight();
}

void ImageTools::Button6Click()
{
    m_processor->flipVertical();
}

void ImageTools::Button7Click()
{
    m_processor->flipHorizontal();
}

void ImageTools::Button4Click()
{
    m_processor->undo();
}

void ImageTools::BTPanClick()
{
    // Releasing leaves scroll mode and the hand cursor in place for the rest of the run.
    if (BTPan->isChecked()) {
        m_view->setMouseMode(ImageView::MouseMode::Scroll);
        m_view->setViewCursor(Qt::OpenHandCursor);
    }
}

void ImageTools::BFnegativeClick()
{
    m_processor->negative();
}

void ImageTools::TrackBar1Change()
{
    m_view->setContrast(TrackBar1->value());
}

void ImageTools::Button5Click()
{
    TrackBar1->setValue(0);
}

void ImageTools::TrackBar6Change()
{
    // One brightness value shifts all three colour channels equally.
    const int v = TrackBar6->value();
    m_view->setChannelOffsets(v, v, v);
}

void ImageTools::Button8Click()
{
    TrackBar6->setValue(0);
}

void ImageTools::ImageEnView1MouseMove(const QPoint& globalPos, Qt::MouseButtons buttons,
                                       Qt::KeyboardModifiers modifiers)
{
    // Global x is used, so a drag that crosses the view's edge still compares against the last
    // position.
    switch (m_drag.mouseMove(globalPos.x(), buttons.testFlag(Qt::LeftButton),
                             modifiers.testFlag(Qt::ShiftModifier), BTPan->isChecked())) {
    case DragAdjust::Change::Brightness:
        m_view->setChannelOffsets(m_drag.DragBrightness, m_drag.DragBrightness, m_drag.DragBrightness);
        break;
    case DragAdjust::Change::Contrast:
        m_view->setContrast(m_drag.DragContrast);
        break;
    case DragAdjust::Change::None:
        break;
    }
}

// ---------------------------------------------------------------------------------- keys

namespace {

constexpr int kTrackStep = 16; // one tick of the contrast and brightness tracks
// Each zoom key multiplies or divides the zoom by this factor.
constexpr double kZoomFactor = 1.25;
constexpr double kMinZoom = 10.0; // the zoom track's range
constexpr double kMaxZoom = 500.0;

QString keyNames(const QList<QKeySequence>& keys)
{
    QStringList names;
    for (const QKeySequence& k : keys)
        names << k.toString(QKeySequence::NativeText);
    return names.join(QStringLiteral(", "));
}

} // namespace

void ImageTools::buildKeys()
{
    // Only entries of the ImageTools group become actions. Each action is named after its control,
    // or its setting when it has no control, and stores its KeyAction so setKeys can find its
    // entry again.
    for (const KeyEntry& e : keyTable()) {
        if (e.group != KeyGroup::ImageTools)
            continue;
        const QString name =
            QString::fromLatin1(*e.control ? e.control : e.settingName) + QStringLiteral("Key");
        // Added to the view with a window context, so a key works whenever the view's window is
        // active.
        auto* key = new QAction(name, m_view);
        key->setObjectName(name);
        key->setShortcutContext(Qt::WindowShortcut);
        key->setData(static_cast<int>(e.action));
        // A held key that makes new pixels would pile up full pictures (and the time to make
        // them) as fast as the keyboard repeats; one press is one change.
        switch (e.action) {
        case KeyAction::RotateLeft:
        case KeyAction::RotateRight:
        case KeyAction::FlipVertical:
        case KeyAction::FlipHorizontal:
        case KeyAction::Negative:
        case KeyAction::Undo:
            key->setAutoRepeat(false);
            break;
        default:
            break;
        }
        const KeyAction action = e.action;
        connect(key, &QAction::triggered, this, [this, action] { perform(action); });
        m_view->addAction(key);
        m_shortcuts << key;
    }
    // Gives the new actions the keys of the current map.
    setKeys(m_keys);
}

// Replaces every action's keys and rewrites the hint of the button named by the entry as its text
// with its keys in brackets, as in "Undo (keys)". Entries with no control keep their hints.
void ImageTools::setKeys(const KeyMap& keys)
{
    m_keys = keys;
    for (QAction* key : std::as_const(m_shortcuts)) {
        const KeyEntry& e = keyEntry(static_cast<KeyAction>(key->data().toInt()));
        key->setShortcuts(keys.keys(e.action));
        if (*e.control) {
            if (auto* button = findChild<QAbstractButton*>(QLatin1String(e.control)))
                button->setToolTip(QStringLiteral("%1 (%2)").arg(e.text, keyNames(keys.keys(e.action))));
        }
    }
}

bool ImageTools::perform(KeyAction action)
{
    // A key that clicks a button and moves tracks makes one history step: the button's own commit
    // is deferred while the batch is open and runs when it closes.
    ViewBatch batch(this);
    switch (action) {
    case KeyAction::Fit:
        FitBT->click();
        break;
    case KeyAction::FitNow:
        // When fit is already on, this only refits; otherwise the click turns fit on through
        // FitBTClick.
        if (FitBT->isChecked())
            m_view->fit();
        else
            FitBT->click();
        break;
    case KeyAction::Pan:
        BTPan->click();
        break;
    case KeyAction::RotateLeft:
        BTRotation2->click();
        break;
    case KeyAction::RotateRight:
        BTFlipv->click();
        break;
    case KeyAction::FlipVertical:
        Button6->click();
        break;
    case KeyAction::FlipHorizontal:
        Button7->click();
        break;
    case KeyAction::Negative:
        BFnegative->click();
        break;
    case KeyAction::Undo:
        Button4->click();
        break;
    case KeyAction::ZoomIn:
        zoomStep(true);
        break;
    case KeyAction::ZoomOut:
        zoomStep(false);
        break;
    case KeyAction::ContrastUp:
        stepTrack(TrackBar1, kTrackStep);
        break;
    case KeyAction::ContrastDown:
        stepTrack(TrackBar1, -kTrackStep);
        break;
    case KeyAction::ContrastReset:
        Button5->click();
        break;
    case KeyAction::BrightnessUp:
        stepTrack(TrackBar6, kTrackStep);
        break;
    case KeyAction::BrightnessDown:
        stepTrack(TrackBar6, -kTrackStep);
        break;
    case KeyAction::BrightnessReset:
        Button8->click();
        break;
    case KeyAction::ResetView:
        resetView();
        break;
    case KeyAction::HistoryBack:
        historyBack();
        break;
    case KeyAction::HistoryForward:
        historyForward();
        break;
    case KeyAction::Preset1:
    case KeyAction::Preset2:
    case KeyAction::Preset3:
    case KeyAction::Preset4:
        // Relies on Preset1 to Preset4 being consecutive in KeyAction, giving indexes 0 to 3.
        applyPreset(static_cast<int>(action) - static_cast<int>(KeyAction::Preset1));
        break;
    default:
        // The batch still closes and commits; with nothing changed, record keeps nothing.
        return false;
    }
    return true;
}

void ImageTools::stepTrack(QSlider* track, int delta)
{
    // A disabled track is left as it is. The clamp holds the range: a value of 250 moved up by 16
    // becomes 255.
    if (track->isEnabled())
        track->setValue(std::clamp(track->value() + delta, track->minimum(), track->maximum()));
}

void ImageTools::zoomStep(bool in)
{
    if (!m_view->hasImage())
        return;
    ViewBatch batch(this);
    const double now = m_view->zoom();
    // Each step is clamped to the track's range. Going in from 100 gives 125 and then 156.25,
    // while going out from 10 stays at 10.
    const double next = std::clamp(in ? now * kZoomFactor : now / kZoomFactor, kMinZoom, kMaxZoom);
    // Zooming by key leaves the fit, as moving the track after unchecking "Fit" would; the track
    // shows the new zoom.
    {
        // Blocked so that FitBTClick does not set the zoom from the raw track position.
        const QSignalBlocker quiet(FitBT);
        FitBT->setChecked(false);
    }
    m_view->setAutoFit(false);
    ZoomTrack->setEnabled(true);
    {
        const QSignalBlocker quiet(ZoomTrack);
        // Blocked so that ZoomTrackChange does not redo the zoom from the rounded position; the
        // view gets the exact value. For example, 156.25 shows as 1563.
        ZoomTrack->setValue(qRound(next * 10.0));
    }
    m_view->setZoom(next);
}

void ImageTools::applyPreset(int index)
{
    // Indexes outside the key map's presets do nothing.
    if (index < 0 || index >= KeyMap::presetCount)
        return;
    ViewBatch batch(this);
    // On full data a preset picks a window from m_windowPresets. The tracks are zeroed quietly, so
    // their slots do not redraw with plain contrast and offsets before the window is set.
    if (const dicom::Picture* full = m_view->fullPicture()) {
        {
            const QSignalBlocker quietContrast(TrackBar1);
            const QSignalBlocker quietBrightness(TrackBar6);
            TrackBar1->setValue(0);
            TrackBar6->setValue(0);
        }
        m_view->setFullWindow(m_windowPresets.window(*full, index), 0, 0);
        return;
    }
    // Otherwise the preset is the key map's contrast and brightness for plain images.
    const Preset p = m_keys.preset(index);
    TrackBar1->setValue(p.contrast);
    TrackBar6->setValue(p.brightness);
    // A drag may have moved the drawing away from the tracks; the preset is what the user sees.
    m_view->setContrast(p.contrast);
    m_view->setChannelOffsets(p.brightness, p.brightness, p.brightness);
}

void ImageTools::resetView()
{
    // Goes back to the view the image was first shown with. Because this runs inside a batch, the
    // return is recorded as a new step, and the steps after it are kept.
    if (views().isEmpty())
        return;
    ViewBatch batch(this);
    showState(views().first());
}

// ------------------------------------------------------------------------------- history

ViewState ImageTools::viewState() const
{
    // Snapshots both what the view draws and where the controls stand, so showState can put both
    // back.
    ViewState s;
    s.image = m_view->image();
    s.zoom = m_view->zoom();
    s.autoFit = m_view->autoFit();
    s.scroll = QPoint(m_view->horizontalScrollBar()->value(), m_view->verticalScrollBar()->value());
    s.contrast = m_view->displayAdjust().contrast;
    s.offsets = m_view->displayAdjust().offsets;
    s.fitChecked = FitBT->isChecked();
    s.zoomTrack = ZoomTrack->value();
    s.zoomTrackEnabled = ZoomTrack->isEnabled();
    s.contrastTrack = TrackBar1->value();
    s.brightnessTrack = TrackBar6->value();
    return s;
}

void ImageTools::showState(const ViewState& state)
{
    // The old flag is saved and restored rather than cleared, so a nested call leaves it set until
    // the outer call ends. While it is set, commitView and onImageChanged do nothing.
    const bool restoring = m_restoring;
    m_restoring = true;
    // Signals are blocked so the controls' slots do not push values into the view halfway through;
    // the view is set explicitly below.
    for (QWidget* w : std::initializer_list<QWidget*>{FitBT, ZoomTrack, TrackBar1, TrackBar6})
        w->blockSignals(true);
    FitBT->setChecked(state.fitChecked);
    ZoomTrack->setValue(state.zoomTrack);
    ZoomTrack->setEnabled(state.zoomTrackEnabled);
    TrackBar1->setValue(state.contrastTrack);
    TrackBar6->setValue(state.brightnessTrack);
    for (QWidget* w : std::initializer_list<QWidget*>{FitBT, ZoomTrack, TrackBar1, TrackBar6})
        w->blockSignals(false);

    m_view->setAutoFit(state.autoFit);
    // Comparing cache keys keeps the picture from being put back when the state shares the object
    // already on screen.
    if (m_view->image().cacheKey() != state.image.cacheKey())
        m_view->picture()->restore(state.image);
    // In fit mode the kept zoom and scroll are not used, and fit recomputes them for the view's
    // current size.
    if (state.autoFit) {
        m_view->fit();
    } else {
        m_view->setZoom(state.zoom);
        m_view->horizontalScrollBar()->setValue(state.scroll.x());
        m_view->verticalScrollBar()->setValue(state.scroll.y());
    }
    m_view->setContrast(state.contrast);
    m_view->setChannelOffsets(state.offsets[0], state.offsets[1], state.offsets[2]);
    m_restoring = restoring;
}

void ImageTools::historyBack()
{
    // At the first view back returns null and nothing changes.
    if (const ViewState* s = views().back())
        showState(*s);
}

void ImageTools::historyForward()
{
    if (const ViewState* s = views().forward())
        showState(*s);
}

void ImageTools::commitView()
{
    // Nothing is recorded inside a batch, while a state is being shown, or while the view is
    // empty.
    if (m_batch > 0 || m_restoring || !m_view->hasImage())
        return;
    // record keeps nothing when the state is the current one; for example, Reset on a track
    // already at 0.
    views().record(viewState());
}

const ViewHistory& ImageTools::history() const
{
    return m_view->picture()->history();
}

ViewHistory& ImageTools::views()
{
    // The history lives in the view's picture, so each picture has its own, and it is emptied when
    // another picture comes.
    return m_view->picture()->history();
}

void ImageTools::onImageChanged()
{
    // The tools' own results and the history's walks are steps of this image. Another picture
    // came with its history emptied (the picture dropped it with the undo copy): its first view
    // is the one drawn now.
    if (m_restoring || m_processor->applying() || !history().isEmpty())
        return;
    // The current drawing becomes the new image's only view.
    views().reset(viewState());
}

void ImageTools::trackHistory()
{
    connect(m_view, &ImageView::imageChanged, this, &ImageTools::onImageChanged);
    // Each handler has run by the time these fire, so what they keep is the changed view.
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{BTRotation2, BTFlipv, Button6, Button7,
                                                                      Button4, BFnegative, Button5, Button8})
        connect(b, &QAbstractButton::clicked, this, &ImageTools::commitView);
    connect(FitBT, &QCheckBox::toggled, this, &ImageTools::commitView);
    // Keys, groove clicks and setValue commit at once. A drag commits only on release, since
    // isSliderDown holds throughout it.
    for (QSlider* track : {ZoomTrack, TrackBar1, TrackBar6}) {
        // A drag of the track is one step, taken when it is let go.
        connect(track, &QSlider::valueChanged, this, [this, track] {
            if (!track->isSliderDown())
                commitView();
        });
        connect(track, &QSlider::sliderReleased, this, &ImageTools::commitView);
    }
    // Every menu action commits, including the show and hide tools items, which leave the view
    // unchanged and so record nothing.
    for (QAction* a : PopupMenu1->actions())
        connect(a, &QAction::triggered, this, &ImageTools::commitView);
    // A drag over the image (brightness, contrast, pan) is one step, taken on release; so is a
    // turn of the wheel that scrolls.
    m_viewport = m_view->viewport();
    // The viewport gets the mouse and wheel events, so the filter is installed there rather than
    // on the view.
    m_viewport->installEventFilter(this);
}

bool ImageTools::eventFilter(QObject* watched, QEvent* event)
{
    // Queued so that commitView runs after the view has handled the release or the wheel scroll.
    // The event is passed on, not consumed.
    if (watched == m_viewport &&
        (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::Wheel))
        QMetaObject::invokeMethod(this, &ImageTools::commitView, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

} // namespace talma::viewer
