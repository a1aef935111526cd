#pragma once

#include "data/Context.h"
#include "media/core/Comparison.h"
#include "media/core/StudyViewer.h"

#include <QWidget>

class QEventLoop;
class QPushButton;

namespace talma::ui {
class RichTextBox;
}

namespace talma::media {

class ImageCellStrip;
class TFrameVue1;

// Two studies of the open patient side by side: the first two chosen in the viewer's study grid,
// each with its report texts and its images in large cells.
class TCompareForm : public QWidget
{
    Q_OBJECT
public:
    TCompareForm(Context& ctx, QWidget* parent = nullptr);
    ~TCompareForm() override;

    void setViewer(StudyViewer* viewer) { m_viewer = viewer; }

    // Every activation runs the comparison again.
    void FormActivate();
    void BT1Click();
    void getimage();
    void CloseMeClick();
    void BT2Click();
    void BT3Click();

    bool comparing() const { return m_comparing; }
    const StudyPair& pair() const { return m_pair; }
    TFrameVue1* frame() const { return m_frame; }

    QWidget* Panel1 = nullptr;
    ui::RichTextBox* ResultText1 = nullptr;
    ui::RichTextBox* ImpressionText1 = nullptr;
    ui::RichTextBox* Resulttext2 = nullptr;
    ui::RichTextBox* ImpressionText2 = nullptr;
    QPushButton* BT1 = nullptr;
    QPushButton* CloseMe = nullptr;
    QWidget* MainPanel = nullptr;

signals:
    // One comparison has ended, whichever way.
    void compared();

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    // What one side came to: only a side that shows a study of the patient carries its title.
    enum class Side { Failed, NoRows, Shown };
    // One side: texts into its boxes and its images into its strip.
    Side showStudy(const StudyKey& study, ui::RichTextBox* result, ui::RichTextBox* impression,
                   ComparisonImages& images, ImageCellStrip* strip);

    Context& m_ctx;
    StudyViewer* m_viewer = nullptr;
    TFrameVue1* m_frame = nullptr;
    StudyPair m_pair;
    ComparisonImages* m_left;
    ComparisonImages* m_right;
    QEventLoop* m_wait = nullptr;
    bool m_comparing = false;
    bool m_activationPending = false;
    bool m_deactivated = false;
};

} // namespace talma::media
