#pragma once

#include "data/ImageFetcher.h"
#include "data/Query.h"
#include "report/core/ReportStudy.h"

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace talma {
class TDataModule1;
class WebClient;
} // namespace talma

class QEventLoop;

namespace talma::report {

// One image page: the image's name and its picture, null when it could not be fetched or decoded.
struct SheetImage
{
    QString name;
    QImage picture;
    QByteArray jpeg; // the picture's bytes as fetched
};

// Everything one sheet prints, read once for one study.
struct SheetData
{
    ReportStudy study;
    QHash<QString, QString> values; // report variables by lower-case name
    QImage signature;               // null: the sheet goes without it
    QList<SheetImage> images;       // one per image page, at most ten
    QStringList messages;           // what went wrong while reading; the sheet is built anyway
    // Whether the statement for the texts ran, and found the study's worklist row. A sheet without
    // both is blank where the report goes: it may be shown, never faxed or mailed.
    bool textsRead = false;
    bool rowFound = false;
    bool hasReport() const { return textsRead && rowFound; }

    // The seven report variables, letter case ignored; nothing for any other name.
    std::optional<QString> variable(const QString& name) const;
    static const QStringList& variableNames();
};

// Reads what a sheet needs for the study it is given: the report texts and facilities in one
// statement, the study's own image list in one more (only with images), the images from the web
// server several at a time, and the signature from the signature database.
class SheetBuilder
{
public:
    SheetBuilder(TDataModule1& dm, WebClient& web, const QString& workDir, const QString& localPassword);
    ~SheetBuilder();

    SheetData build(const ReportStudy& study, bool withImages);

    void readValues(SheetData& data);
    void readSignature(SheetData& data);

    // The rows of an image list (newest first) that the image pages show: one page per image up
    // to ten, the last page taking the last image when there are more.
    static QList<int> pageRows(int imageCount);
    static constexpr int kImagePages = 10;

    // Whether the last build made a request for the signature file.
    bool signatureFetched() const { return m_signatureFetched; }

private:
    // The pictures of one build on their way. Builds may nest (one waits for its pictures while
    // the window runs another), so each keeps its own count and its own wait.
    struct ImageBatch
    {
        quint64 group = 0;
        int pending = 0;
        QList<FetchedImage> arrived;
        QList<QFuture<QImage>> decodes; // one per arrived picture, in the same order
        QEventLoop* wait = nullptr;
    };
    // The image list and the requests; the batch to wait for, none when nothing was asked for.
    std::unique_ptr<ImageBatch> startImages(SheetData& data);
    void finishImages(ImageBatch& batch, SheetData& data);

    TDataModule1& m_dm;
    WebClient& m_web;
    QString m_workDir;
    QString m_localPassword;
    Query m_values;
    Query m_images;
    std::unique_ptr<ImageFetcher> m_fetcher;
    quint64 m_group = 0;
    QHash<quint64, ImageBatch*> m_batches; // the builds waiting for pictures, by their group
    bool m_signatureFetched = false;
};

} // namespace talma::report
