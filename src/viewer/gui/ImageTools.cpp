#include "viewer/gui/ImageTools.h"

#include "ui/Widgets.h"
#include "viewer/gui/ImageProcessor.h"
#include "viewer/gui/ImageView.h"

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

namespace talma::viewer {

using ui::named;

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

ImageTools::ImageTools(ImageView* view, ImageProcessor* processor, QWidget* parent)
    : QWidget(parent), m_view(view), m_processor(processor)
{
    setObjectName(QStringLiteral("ImageTools"));
    buildControls();
    buildPopupMenu();
    connect(m_view, &ImageView::mouseMoved, this, &ImageTools::ImageEnView1MouseMove);
}

ImageTools::~ImageTools() = default;

void ImageTools::giveShortcut(QAbstractButton* button, const QString& hint, const QKeySequence& keys)
{
    auto* key = new QAction(button->objectName() + QStringLiteral("Key"), m_view);
    key->setObjectName(button->objectName() + QStringLiteral("Key"));
    key->setShortcut(keys);
    key->setShortcutContext(Qt::WindowShortcut);
    // click() acts at once and does nothing while the button is disabled.
    connect(key, &QAction::triggered, button, &QAbstractButton::click);
    m_view->addAction(key);
    m_shortcuts << key;
    button->setToolTip(QStringLiteral("%1(%2)").arg(hint, keys.toString(QKeySequence::NativeText)));
}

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
    ZoomTrack = named(makeTrack(100, 5000, 100, 1000, 10, 100, this), QStringLiteral("ZoomTrack"),
                      QStringLiteral("Zoom"));
    zoomLabel->setBuddy(ZoomTrack);
    FitBT = named(new QCheckBox(QStringLiteral("Fit"), this), QStringLiteral("FitBT"), QStringLiteral("Fit"));
    FitBT->setChecked(true);
    giveShortcut(FitBT, QStringLiteral("Fit the image to the view "), QKeySequence(Qt::Key_F));
    grid->addWidget(zoomLabel, 0, 0);
    grid->addWidget(ZoomTrack, 0, 1, 1, 2);
    grid->addWidget(FitBT, 0, 3);

    auto* rotLabel = label(QStringLiteral("Label5"), QStringLiteral("Rotation"));
    BTRotation2 = named(new QPushButton(QStringLiteral("<<<"), this), QStringLiteral("BTRotation2"),
                        QStringLiteral("Rotate counter-clockwise"));
    giveShortcut(BTRotation2, QStringLiteral("Rotate 90 degrees counter-clockwise "),
                 QKeySequence(Qt::SHIFT | Qt::Key_R));
    BTFlipv = named(new QPushButton(QStringLiteral(">>>"), this), QStringLiteral("BTFlipv"),
                    QStringLiteral("Rotate clockwise"));
    giveShortcut(BTFlipv, QStringLiteral("Rotate 90 degrees clockwise "), QKeySequence(Qt::Key_R));
    grid->addWidget(rotLabel, 1, 0);
    grid->addWidget(BTRotation2, 1, 1);
    grid->addWidget(BTFlipv, 1, 2);

    auto* flipLabel = label(QStringLiteral("Label6"), QStringLiteral("Flip "));
    Button6 = named(new QPushButton(QStringLiteral("V.Flip"), this), QStringLiteral("Button6"),
                    QStringLiteral("Vertical flip"));
    giveShortcut(Button6, QStringLiteral("Flip top and bottom "), QKeySequence(Qt::Key_V));
    Button7 = named(new QPushButton(QStringLiteral("H. Flip"), this), QStringLiteral("Button7"),
                    QStringLiteral("Horizontal flip"));
    giveShortcut(Button7, QStringLiteral("Flip left and right "), QKeySequence(Qt::Key_H));
    grid->addWidget(flipLabel, 2, 0);
    grid->addWidget(Button6, 2, 1);
    grid->addWidget(Button7, 2, 2);

    Button4 = named(new QPushButton(QStringLiteral("Undo"), this), QStringLiteral("Button4"),
                    QStringLiteral("Undo"));
    giveShortcut(Button4, QStringLiteral("Undo the last rotation, flip or negative "),
                 QKeySequence(Qt::CTRL | Qt::Key_Z));
    BTPan = named(new QToolButton(this), QStringLiteral("BTPan"), QStringLiteral("Pan"));
    BTPan->setCheckable(true);
    BTPan->setIcon(panIcon());
    BTPan->setIconSize(QSize(20, 20));
    giveShortcut(BTPan, QStringLiteral("Pan "), QKeySequence(Qt::Key_P));
    BFnegative = named(new QPushButton(QStringLiteral("Negative"), this), QStringLiteral("BFnegative"),
                       QStringLiteral("Negative"));
    giveShortcut(BFnegative, QStringLiteral("Negative "), QKeySequence(Qt::Key_N));
    grid->addWidget(Button4, 3, 1);
    grid->addWidget(BTPan, 3, 0, Qt::AlignLeft);
    grid->addWidget(BFnegative, 3, 2);

    auto* contrastLabel = label(QStringLiteral("Label7"), QStringLiteral("Contrast"));
    TrackBar1 = named(makeTrack(-255, 255, 0, 16, 1, 16, this), QStringLiteral("TrackBar1"),
                      QStringLiteral("Contrast"));
    contrastLabel->setBuddy(TrackBar1);
    Button5 = named(new QPushButton(QStringLiteral("Reset"), this), QStringLiteral("Button5"),
                    QStringLiteral("Reset contrast"));
    giveShortcut(Button5, QStringLiteral("Contrast track back to 0 "), QKeySequence(Qt::SHIFT | Qt::Key_C));
    grid->addWidget(contrastLabel, 4, 0);
    grid->addWidget(TrackBar1, 4, 1, 1, 2);
    grid->addWidget(Button5, 4, 3);

    auto* brightLabel = label(QStringLiteral("Label8"), QStringLiteral("Brightness"));
    TrackBar6 = named(makeTrack(-255, 255, 0, 16, 1, 16, this), QStringLiteral("TrackBar6"),
                      QStringLiteral("Brightness"));
    brightLabel->setBuddy(TrackBar6);
    Button8 = named(new QPushButton(QStringLiteral("Reset"), this), QStringLiteral("Button8"),
                    QStringLiteral("Reset brightness"));
    giveShortcut(Button8, QStringLiteral("Brightness track back to 0 "), QKeySequence(Qt::SHIFT | Qt::Key_B));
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
    PopupMenu1 = new QMenu(m_view);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    auto add = [this](const char* name, const QString& text) {
        QAction* a = PopupMenu1->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    connect(add("Fit1", QStringLiteral("Fit")), &QAction::triggered, this, &ImageTools::PopupFitClick);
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

} // namespace talma::viewer
