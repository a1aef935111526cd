/*
 * Shows two studies of the viewer's open patient side by side: four read-only report text boxes on
 * a fixed-height top panel, and two image strips in a frame created at the first comparison. Each
 * activation reruns the comparison. FormActivate clears the texts and calls BT1Click, which takes
 * the selected studies from the viewer, reads each side's rows and starts its image download, then
 * waits in a local event loop until both downloads finish. Activation is detected from window
 * activate and deactivate events and from a non-spontaneous show, each deferred by a zero timer;
 * m_comparing stops these from starting a second comparison during a run. Hiding the window
 * cancels both downloads and ends the wait.
 */
#include "media/gui/TCompareForm.h"

#include "data/DataModule.h"
#include "data/Settings.h"
#include "media/gui/ImageCellStrip.h"
#include "media/gui/TFrameVue1.h"
#include "ui/BusyCursor.h"
#include "ui/DataLabel.h"
#include "ui/Dialogs.h"
#include "ui/RichTextBox.h"
#include "ui/Widgets.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <optional>

namespace talma::media {

using ui::named;

namespace {

constexpr int kTopPanelHeight = 81;
constexpr int kSecondStudyX = 552;
constexpr int kResizing = 180;
// Cell size given to both strips and to each side's image download.
const QSize kCell(496, 624);

} // namespace

TCompareForm::TCompareForm(Context& ctx, QWidget* parent)
    : QWidget(parent, Qt::Window), m_ctx(ctx), m_left(new ComparisonImages(this)),
      m_right(new ComparisonImages(this))
{
    setObjectName(QStringLiteral("TCompareForm"));
    setAccessibleName(QStringLiteral("Study comparison"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    Panel1 = named(new QWidget(this), QStringLiteral("Panel1"), QStringLiteral("Report texts"));
    Panel1->setFixedHeight(kTopPanelHeight);
    auto* top = new QHBoxLayout(Panel1);
    top->setContentsMargins(2, 2, 2, 2);
    auto box = [this](const QString& name, const QString& accessible) {
        auto* b = named(new ui::RichTextBox(Panel1), name, accessible);
        b->setReadOnly(true);
        return b;
    };
    ResultText1 = box(QStringLiteral("ResultText1"), QStringLiteral("Result of the first study"));
    ImpressionText1 = box(QStringLiteral("ImpressionText1"), QStringLiteral("Impression of the first study"));
    Resulttext2 = box(QStringLiteral("Resulttext2"), QStringLiteral("Result of the second study"));
    ImpressionText2 =
        box(QStringLiteral("ImpressionText2"), QStringLiteral("Impression of the second study"));
    auto* leftTexts = new QWidget(Panel1);
    // The first study's boxes get a fixed width; the second study's two boxes share the rest
    // equally through their stretch of 1.
    leftTexts->setFixedWidth(kSecondStudyX - 4);
    auto* l = new QHBoxLayout(leftTexts);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(ResultText1);
    l->addWidget(ImpressionText1);
    top->addWidget(leftTexts);
    top->addWidget(Resulttext2, 1);
    top->addWidget(ImpressionText2, 1);

    BT1 = named(new QPushButton(QStringLiteral("Utilities"), Panel1), QStringLiteral("BT1"),
                QStringLiteral("Utilities"));
    BT1->setToolTip(QStringLiteral("Utilities"));
    // Both buttons stay hidden: the comparison is started through FormActivate, not by a click.
    BT1->hide();
    CloseMe = named(new QPushButton(QStringLiteral("Close"), Panel1), QStringLiteral("CloseMe"),
                    QStringLiteral("Close"));
    CloseMe->hide();
    connect(BT1, &QPushButton::clicked, this, &TCompareForm::BT1Click);
    connect(CloseMe, &QPushButton::clicked, this, &TCompareForm::CloseMeClick);
    v->addWidget(Panel1);

    MainPanel = named(new QWidget(this), QStringLiteral("MainPanel"), QStringLiteral("Images"));
    auto* main = new QVBoxLayout(MainPanel);
    main->setContentsMargins(0, 0, 0, 0);
    v->addWidget(MainPanel, 1);
}

TCompareForm::~TCompareForm() = default;

void TCompareForm::FormActivate()
{
    // BT1Click runs a local event loop and this method processes events, so an activation arriving
    // during a comparison must be ignored here.
    if (m_comparing)
        return;
    // Clearing both flags stops the deferred callbacks queued by event and showEvent from running
    // the comparison a second time.
    m_activationPending = false;
    m_deactivated = false;
    setWindowState(windowState() | Qt::WindowMaximized);
    setWindowTitle(m_viewer ? m_viewer->patientFieldText() : QString());
    for (ui::RichTextBox* b : {ResultText1, ImpressionText1, Resulttext2, ImpressionText2})
        b->clear();
    // Events handled here can hide the window, so the comparison runs only if the window is still
    // visible afterwards.
    QCoreApplication::processEvents();
    if (isVisible())
        BT1Click();
}

void TCompareForm::getimage()
{
    if (!m_viewer)
        return;
    const Query& studies = m_viewer->studyList();
    const int dos = studies.fieldIndex(QStringLiteral("dos"));
    const int exam = studies.fieldIndex(QStringLiteral("exam"));
    QList<StudyKey> selected;
    // The study list holds the studies of one patient, the one open now.
    const QString openPatient =
        studies.recordCount() > 0
            ? studies.valueAt(0, studies.fieldIndex(QStringLiteral("patientid"))).toString()
            : QString();
    // Every selected row is passed in grid order; m_pair decides what it keeps of them.
    for (int row : m_viewer->selectedStudyRows())
        selected.append(StudyKey::of(openPatient, studies.valueAt(row, dos).toString(),
                                     studies.valueAt(row, exam).toString()));
    m_pair.take(openPatient, selected);
}

TCompareForm::Side TCompareForm::showStudy(const StudyKey& study, ui::RichTextBox* result,
                                           ui::RichTextBox* impression, ComparisonImages& images,
                                           ImageCellStrip* strip)
{
    // On a read error, the message is shown and the side ends Failed with its boxes and strip
    // untouched.
    const StudyRows rows = readStudyRows(m_ctx.dm.MySQLServer1, study);
    if (!rows.ok()) {
        ui::dialogs().error(rows.error);
        return Side::Failed;
    }
    result->loadHtml(rows.resultat.toUtf8());
    result->setResizing(kResizing);
    impression->loadHtml(rows.impression.toUtf8());
    impression->setResizing(kResizing);
    // The strip is emptied before the download starts, so this run's pictures never follow cells
    // left from the one before.
    strip->clear();
    images.start(m_ctx.settings.webBase(), rows.jpegNames, kCell);
    // A study with no image names still has its texts shown, but as NoRows the side gets no title.
    return rows.jpegNames.isEmpty() ? Side::NoRows : Side::Shown;
}

void TCompareForm::BT1Click()
{
    if (m_comparing)
        return;
    m_comparing = true;
    std::optional<ui::BusyCursor> busy(std::in_place);
    // The frame and the picture connections are made only once and reused, so each picture a side
    // delivers appends exactly one cell to that side's strip.
    if (!m_frame) {
        m_frame = new TFrameVue1(MainPanel);
        MainPanel->layout()->addWidget(m_frame);
        connect(m_left, &ComparisonImages::pictureReady, m_frame->ImageEnMView1,
                [strip = m_frame->ImageEnMView1](int, const QImage& picture, const QString& jpeg) {
                    strip->appendCell(picture, jpeg);
                });
        connect(m_right, &ComparisonImages::pictureReady, m_frame->ImageEnMView2,
                [strip = m_frame->ImageEnMView2](int, const QImage& picture, const QString& jpeg) {
                    strip->appendCell(picture, jpeg);
                });
    }
    m_frame->show();
    m_frame->DownGroup->show();
    for (ImageCellStrip* strip : {m_frame->ImageEnMView1, m_frame->ImageEnMView2}) {
        strip->clear();
        strip->setCellSize(kCell);
    }
    // The titles of the comparison before never stand over this one's pictures.
    m_frame->ExamTitle1->clear();
    m_frame->ExamTitle2->clear();
    getimage();

    const Side left = showStudy(m_pair.first, ResultText1, ImpressionText1, *m_left, m_frame->ImageEnMView1);
    // If the left side failed, the right study is not read at all, and neither side is titled.
    const Side right = left == Side::Failed ? Side::Failed
                                            : showStudy(m_pair.second, Resulttext2, ImpressionText2, *m_right,
                                                        m_frame->ImageEnMView2);
    // Each finished signal checks both sides, so the loop quits only after the later download
    // ends; hideEvent can also quit it through m_wait.
    if (m_left->running() || m_right->running()) {
        QEventLoop loop;
        auto check = [&] {
            if (!m_left->running() && !m_right->running())
                loop.quit();
        };
        connect(m_left, &ComparisonImages::finished, &loop, check);
        connect(m_right, &ComparisonImages::finished, &loop, check);
        m_wait = &loop;
        loop.exec();
        m_wait = nullptr;
    }

    busy.reset();
    m_frame->DownGroup->hide();
    // A side kept from the comparison before may find no study of the patient open now: it shows
    // nothing, and so is titled with no study either.
    if (left == Side::Shown)
        m_frame->ExamTitle1->setText(m_pair.firstTitle());
    if (right == Side::Shown)
        m_frame->ExamTitle2->setText(m_pair.secondTitle());
    m_comparing = false;
    // Drops any deactivation recorded before this run, so only a later deactivation makes the next
    // activation rerun the comparison.
    m_deactivated = false;
    emit compared();
}

void TCompareForm::CloseMeClick()
{
    close();
}

void TCompareForm::BT2Click()
{
    ui::dialogs().message(QStringLiteral("Coming soon"));
}

void TCompareForm::BT3Click()
{
    ui::dialogs().message(QStringLiteral("Coming soon"));
}

bool TCompareForm::event(QEvent* e)
{
    // Deactivations during a comparison are not recorded.
    if (e->type() == QEvent::WindowDeactivate && !m_comparing)
        m_deactivated = true;
    if (e->type() == QEvent::WindowActivate && (m_activationPending || m_deactivated) && !m_comparing)
        QTimer::singleShot(0, this, [this] {
            if ((m_activationPending || m_deactivated) && isVisible())
                FormActivate();
        });
    return QWidget::event(e);
}

void TCompareForm::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // A spontaneous show, one coming from the window system, schedules no activation.
    if (e->spontaneous())
        return;
    // Where no window manager activates the window, it is activated by being shown.
    m_activationPending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_activationPending && isVisible())
            FormActivate();
    });
}

void TCompareForm::hideEvent(QHideEvent* e)
{
    // Cancels both downloads whether or not a comparison is running.
    m_left->cancel();
    m_right->cancel();
    m_activationPending = false;
    // Closing the window drops what is still on its way.
    if (m_wait)
        m_wait->quit();
    QWidget::hideEvent(e);
}

} // namespace talma::media
