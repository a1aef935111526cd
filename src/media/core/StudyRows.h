#pragma once

#include "data/StudyKey.h"

#include <QString>
#include <QStringList>

namespace talma {
class Connection;
}

namespace talma::media {

// What one study's image rows hold for the comparison: the texts of its newest row
// and the J name of every row, newest first.
struct StudyRows
{
    QString patientName;
    QString resultat;
    QString impression;
    QStringList jpegNames;
    bool read = false; // the statement ran
    QString error;     // the database's text when the statement failed
    bool ok() const { return read && error.isEmpty(); }
};

// Reads a study through a statement of its own, so the viewer's image list and image record
// stay as they are.
StudyRows readStudyRows(Connection& connection, const StudyKey& study);

} // namespace talma::media
