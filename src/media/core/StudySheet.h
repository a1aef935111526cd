#pragma once

#include "media/core/Outcome.h"
#include "media/core/StudyRows.h"

#include <QString>

namespace talma {
class Connection;
class WebClient;
} // namespace talma

namespace talma::media {

// Writes the report sheet of one study, with its image pages, to a PDF file. The study is named
// explicitly: what the viewer shows meanwhile does not decide which patient's pages go in.
class StudySheetWriter
{
public:
    virtual ~StudySheetWriter() = default;
    virtual Outcome writeSheet(const StudyKey& study, const QString& pdfPath) = 0;
};

// A sheet of the study's stored texts followed by one page per image (at most ten), for as long
// as no report sheet engine is wired in. Nothing is written when the study cannot be read; an
// image that cannot be fetched leaves its page out and is named in the message.
class ImagePagesSheet : public StudySheetWriter
{
public:
    ImagePagesSheet(Connection& connection, WebClient& web) : m_connection(connection), m_web(web) {}
    Outcome writeSheet(const StudyKey& study, const QString& pdfPath) override;

    static constexpr int kMaxImagePages = 10;

private:
    Connection& m_connection;
    WebClient& m_web;
};

} // namespace talma::media
