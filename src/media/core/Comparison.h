#pragma once

#include "data/StudyKey.h"
#include "media/core/StudyRows.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <vector>

namespace talma {
class ImageFetcher;
struct FetchedImage;
} // namespace talma

namespace talma::media {

// The two studies side by side: what the user last chose, kept from one comparison to the next.
// Both sides are studies of the patient open now: a side without a selected row keeps its date of
// service and exam, never the patient it was chosen for, so a comparison after moving to another
// patient cannot show the patient before under this one's name.
struct StudyPair
{
    StudyKey first;
    StudyKey second;

    // From the rows selected in the study grid, in the grid's order: the first gives the left
    // study, the second the right one, the rest are ignored.
    void take(const QString& openPatient, const QList<StudyKey>& selected);

    QString firstTitle() const;
    QString secondTitle() const;
};

// The pictures of one study's images, several on their way and several decoding at once (off the
// user-interface thread, each straight at the size that fits `box`), handed over strictly in
// image-list order. A picture that cannot be fetched or decoded is handed over null, in its turn.
class ComparisonImages : public QObject
{
    Q_OBJECT
public:
    explicit ComparisonImages(QObject* parent = nullptr);
    ~ComparisonImages() override;

    void start(const QUrl& webBase, const QStringList& jpegNames, QSize box);
    void cancel();
    bool running() const { return m_running; }

signals:
    void pictureReady(int index, const QImage& picture, const QString& jpeg);
    void finished();

private:
    void onFetched(const QList<FetchedImage>& done);
    void settle(quint64 group, int index, const QImage& picture);

    ImageFetcher* m_fetcher;
    quint64 m_group = 0;
    bool m_running = false;
    QSize m_box;
    QStringList m_names;
    std::vector<std::pair<bool, QImage>> m_ready;
    int m_next = 0;
};

} // namespace talma::media
