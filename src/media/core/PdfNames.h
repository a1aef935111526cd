#pragma once

#include <QSet>
#include <QString>

namespace talma::media {

// The longest file name, in bytes, that the file systems a CD folder meets accept.
constexpr int kMaxFileNameBytes = 255;

// Names the report files of one CD folder: exam (every "/" and "\" as "_") + "_" + date of
// service (every "/" as "-") + ".pdf". A name that would be too long loses the end of its exam
// part, never half a character; a name already given (letter case ignored, as on a CD) gets
// " (2)", " (3)" ... before ".pdf".
class PdfNames
{
public:
    QString take(const QString& exam, const QString& dos);
    void reset() { m_taken.clear(); }

private:
    QSet<QString> m_taken;
};

// The name alone, without regard to names already given.
QString pdfFileName(const QString& exam, const QString& dos, const QString& suffix = {});

} // namespace talma::media
