#pragma once

#include "common/TestEnv.h"
#include "data/Context.h"
#include "data/DataModule.h"
#include "data/ReadingState.h"
#include "data/Session.h"
#include "data/Settings.h"
#include "data/WebClient.h"
#include "report/core/ReportStudy.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QMap>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace talma::test {

// A scratch database, a working folder and a data module per test; pictures in the web server's
// "dicom" folder under a prefix of this run.
class ReportFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A study of `images` image rows (file names as stored); texts are stored as given.
    report::ReportStudy addStudy(const QString& patientId, const QString& radiologistId,
                                 const QStringList& images = {},
                                 const QString& resultat = QStringLiteral("Clear."),
                                 const QString& impression = QStringLiteral("Normal."));
    // A JPEG on the web server under J of a stored name.
    void putPicture(const QString& storedName, const QImage& image);
    QString name(const QString& stem) const { return m_prefix + stem; }
    // A signature database in the working folder with these pictures by radiologist id.
    void writeSignatures(const QMap<int, QImage>& pictures);
    QString workDir() const { return m_work.path(); }

    static ScratchDatabase& db();
    Settings settings;
    std::unique_ptr<TDataModule1> dm;
    std::unique_ptr<WebClient> web;
    Session session;
    ReadingState reading;
    std::unique_ptr<Context> ctx;

private:
    QTemporaryDir m_work;
    QString m_prefix;
    QStringList m_written;
    int m_nextId = 1;
};

// What poppler's tools read from a PDF.
struct PdfImage
{
    int page = 0;
    int width = 0;
    int height = 0;
    QString color; // "gray", "rgb", ...
};
QList<QSizeF> pdfPageSizes(const QString& path); // points
QString pdfText(const QString& path, int firstPage = 0, int lastPage = 0);
QList<PdfImage> pdfImages(const QString& path);

QImage flatPicture(int width, int height, int level);

} // namespace talma::test
