#pragma once

#include "data/ImageFetcher.h"
#include "dicom/core/DicomWeb.h"

#include <QString>

#include <memory>
#include <mutex>
#include <vector>

namespace talma::dicom {

// The viewer's pictures from a DICOM archive instead of the web folder. A job names its picture
// as the web folder would ("dicom/<J>" or "dicom/_<J>" for the thumbnail); the row's instance is
// the one its name gives under the instance rule, found with QIDO-RS and fetched with WADO-RS, and
// the picture is its first frame rendered to 8 bits as the first view shows it (the header's
// window, else its VOI LUT, else the full range; MONOCHROME1 with bone white). A thumbnail is the
// archive's own rendering (WADO-RS rendered) where it offers one. The viewer's full-size pictures
// leave their decoded data on the PictureShelf, keyed in the picture's text, so the viewer can
// window the full depth; a job for bytes (the sheet, the CD, the comparison) of the picture on
// screen gets it rendered as the screen shows it. A name that gives no
// UID, and every failure of the archive, yields no picture: never another instance's.
class DicomWebSource : public PictureSource
{
public:
    DicomWebSource(ArchiveAccount account, QString instanceRule);
    QImage picture(const ImageJob& job, const std::function<bool()>& cancelled) override;
    Result fetch(const ImageJob& job, const std::function<bool()>& cancelled) override;

    // The worklist file name a job's URL stands for (the J name of the web folder).
    static QString nameOf(const ImageJob& job);

private:
    std::unique_ptr<DicomWebClient> takeClient();
    void giveBack(std::unique_ptr<DicomWebClient> client);

    ArchiveAccount m_account;
    QString m_rule;
    // Kept-alive connections for the next pictures.
    std::mutex m_mutex;
    std::vector<std::unique_ptr<DicomWebClient>> m_idle;
};

} // namespace talma::dicom
