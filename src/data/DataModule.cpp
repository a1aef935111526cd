/*
 * Builds the program's one server connection and its named statement slots, and sets the texts and
 * declared fields of the slots whose statements are fixed here. It also links the local database,
 * its tables and the row copy that feeds them. The connection is configured first but only opened
 * by connectToServer, and any later close is followed at once by a reopen.
 */
#include "data/DataModule.h"

#include "data/Settings.h"

namespace talma {

// Members are built in declaration order, which puts each database before the slots and tables
// built on it.
TDataModule1::TDataModule1(const Settings& settings, QObject* parent)
    : QObject(parent), MySQLServer1(this), Myquery(MySQLServer1, QStringLiteral("Myquery")),
      PatientListQuery(MySQLServer1, QStringLiteral("PatientListQuery")),
      ImagesListQ(MySQLServer1, QStringLiteral("ImagesListQ")),
      PatientInfoQ(MySQLServer1, QStringLiteral("PatientInfoQ")),
      EditExamQ(MySQLServer1, QStringLiteral("EditExamQ")),
      Macroquery(MySQLServer1, QStringLiteral("Macroquery")),
      blobquery(MySQLServer1, QStringLiteral("blobquery")),
      MyCommand(MySQLServer1, QStringLiteral("MyCommand")),
      DoneStudiesQuery(MySQLServer1, QStringLiteral("DoneStudiesQuery")),
      DoneStudiesQueryAdmin(MySQLServer1, QStringLiteral("DoneStudiesQueryAdmin")),
      ImportWorklist(MySQLServer1, QStringLiteral("ImportWorklist")), ABSDatabase1(this),
      WorklistTable(ABSDatabase1, QStringLiteral("worklist")),
      ImageTable(ABSDatabase1, QStringLiteral("images")), DBQuery(ABSDatabase1, QStringLiteral("DBQuery")),
      SMImportFromDataSet1(this)
{
    MySQLServer1.setObjectName(QStringLiteral("MySQLServer1"));
    // This only sets host, credentials, timeouts and TLS options; nothing connects until
    // connectToServer.
    MySQLServer1.configure(settings);
    // A closed connection is opened again at once; statements that failed on the old one stay
    // failed, the next ones run on the new one.
    connect(&MySQLServer1, &Connection::afterDisconnect, this, [this] { MySQLServer1.open(); });

    // One image row of the worklist table, whatever statement its users set.
    PatientInfoQ.setDeclaredFields({
        QStringLiteral("patientid"),
        QStringLiteral("patientname"),
        QStringLiteral("status"),
        QStringLiteral("dos"),
        QStringLiteral("impression"),
        QStringLiteral("resultat"),
        QStringLiteral("id"),
        QStringLiteral("dates"),
        QStringLiteral("exam"),
        QStringLiteral("doctorname"),
        QStringLiteral("examreason"),
        QStringLiteral("filename"),
        QStringLiteral("fullpath"),
        QStringLiteral("gif_filename"),
        QStringLiteral("docfoldername"),
        QStringLiteral("radiologist"),
        QStringLiteral("radiologistID"),
        QStringLiteral("soundstatus"),
        QStringLiteral("transcriptionstatus"),
        QStringLiteral("editingstatus"),
    });

    // The union drops a macro that is both in the group and owned by the user, so it is listed once.
    Macroquery.setLines({
        QStringLiteral("SELECT"),
        QStringLiteral(" macro.macroid,macro.title  as title,"),
        QStringLiteral("                        macro.impression as impression,"),
        QStringLiteral("                        macro.result as result,"),
        QStringLiteral("                macro.userid as userid"),
        QStringLiteral(""),
        QStringLiteral("FROM"),
        QStringLiteral("  macro"),
        QStringLiteral("  INNER JOIN groups_and_macros ON (macro.macroid = groups_and_macros.macroid)"),
        QStringLiteral(""),
        QStringLiteral("where groups_and_macros.groupid=:1"),
        QStringLiteral(""),
        QStringLiteral(""),
        QStringLiteral(""),
        QStringLiteral("  Union"),
        QStringLiteral(""),
        QStringLiteral("SELECT"),
        QStringLiteral(" macro.macroid,macro.title  as title,"),
        QStringLiteral("                        macro.impression as impression,"),
        QStringLiteral("                        macro.result as result,"),
        QStringLiteral("                macro.userid as userid"),
        QStringLiteral(""),
        QStringLiteral("FROM"),
        QStringLiteral("  macro"),
        QStringLiteral("Where macro.userid=:2"),
        QStringLiteral(""),
    });
    // The five names follow the columns that each half of the union selects, in the same order.
    Macroquery.setDeclaredFields({QStringLiteral("macroid"), QStringLiteral("title"),
                                  QStringLiteral("impression"), QStringLiteral("result"),
                                  QStringLiteral("userid")});

    // BETWEEN includes both ends, so a study dated on either bound is listed; :3 limits the list
    // to one radiologist.
    DoneStudiesQuery.setLines({
        QStringLiteral("select *  from DocStudies"),
        QStringLiteral("WHERE"),
        QStringLiteral("dates BETWEEN :1 AND :2  AND"),
        QStringLiteral("status = 'Final'  and "),
        QStringLiteral("radiologistID = :3"),
    });
    // The same range without the radiologist filter, so every radiologist's final studies are
    // listed.
    DoneStudiesQueryAdmin.setLines({
        QStringLiteral("select *  from DocStudies"),
        QStringLiteral("WHERE"),
        QStringLiteral("dates BETWEEN :1 AND :2  AND"),
        QStringLiteral("status = 'Final' "),
    });
    // One list serves both slots because they select from the same view.
    const QStringList doneStudiesFields{
        QStringLiteral("cost"),       QStringLiteral("RadilogistName"), QStringLiteral("patientname"),
        QStringLiteral("patientid"),  QStringLiteral("dates"),          QStringLiteral("exam"),
        QStringLiteral("doctorname"), QStringLiteral("status"),         QStringLiteral("radiologistID"),
    };
    DoneStudiesQuery.setDeclaredFields(doneStudiesFields);
    DoneStudiesQueryAdmin.setDeclaredFields(doneStudiesFields);
    // The source of the row copy set below: the server's worklist rows for the one patient given
    // as :1.
    ImportWorklist.setLines({QStringLiteral("select * from Worklist where patientid =:1")});

    ABSDatabase1.setObjectName(QStringLiteral("ABSDatabase1"));
    // The local database takes its own password from the settings, separate from the server
    // credentials.
    ABSDatabase1.setPassword(settings.localDbPassword);
    WorklistTable.setObjectName(QStringLiteral("WorklistTable"));
    ImageTable.setObjectName(QStringLiteral("ImageTable"));
    // The copy reads the patient's rows from ImportWorklist and writes them to WorklistTable.
    SMImportFromDataSet1.setSource(&ImportWorklist);
    SMImportFromDataSet1.setTarget(&WorklistTable);
}

// Members are destroyed in reverse declaration order, so the slots and tables go before the
// connections they use. The connection's own destructor closes it.
TDataModule1::~TDataModule1() = default;

// Returns false on failure, with the text in connectError. A call while the connection is already
// open returns true at once.
bool TDataModule1::connectToServer()
{
    return MySQLServer1.open();
}

// Lists the eleven server slots; the local table and query are not included. A new Query member
// must be added here by hand as well.
QList<Query*> TDataModule1::slots_()
{
    return {&Myquery,       &PatientListQuery, &ImagesListQ, &PatientInfoQ,     &EditExamQ,
            &Macroquery,    &blobquery,        &MyCommand,   &DoneStudiesQuery, &DoneStudiesQueryAdmin,
            &ImportWorklist};
}

} // namespace talma
