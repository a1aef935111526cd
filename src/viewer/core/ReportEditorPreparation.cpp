/*
 * Readies the report editor's two queries for one study. It first checks that the group and the
 * reporting radiologist id are whole numbers. It then reruns the macro query with both values and
 * opens the study's header row by its image file name. It stops at the first failure and leaves
 * the text in *error, which must not be null because every failure writes to it unchecked.
 */
#include "viewer/core/ReportEditorPreparation.h"

#include "data/DataModule.h"
#include "data/Statement.h"

namespace talma::viewer {

namespace {

// The text given when toLongLong rejects a value; an empty group gives "'' is not a valid integer
// value".
QString notAWholeNumber(const QString& text)
{
    return QStringLiteral("'%1' is not a valid integer value").arg(text);
}

} // namespace

bool prepareReportEditor(TDataModule1& dm, const QString& group, const QString& reportingRadiologistId,
                         const QString& imageRowFile, QString* error)
{
    bool ok = false;
    const qint64 groupNumber = group.toLongLong(&ok);
    if (!ok) {
        *error = notAWholeNumber(group);
        return false;
    }
    const qint64 radiologistNumber = reportingRadiologistId.toLongLong(&ok);
    if (!ok) {
        *error = notAWholeNumber(reportingRadiologistId);
        return false;
    }

    // The macro list keeps its fixed text; only the values change.
    Query& macros = dm.Macroquery;
    // Closed before the new values are bound, so the open below runs the statement again with
    // them.
    macros.close();
    macros.bindInt(QStringLiteral(":1"), groupNumber);
    macros.bindInt(QStringLiteral(":2"), radiologistNumber);
    if (!macros.open()) {
        *error = macros.lastError();
        return false;
    }

    Query& header = dm.EditExamQ;
    // The header is looked up by the image row's file name as given, so it finds the rows with
    // exactly that name.
    if (!Statement{QStringLiteral("select * from worklist where filename =:1")}
             .bind(QStringLiteral(":1"), imageRowFile)
             .openIn(header)) {
        *error = header.lastError();
        return false;
    }
    return true;
}

} // namespace talma::viewer
