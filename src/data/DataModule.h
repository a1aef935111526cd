#pragma once

#include "data/Connection.h"
#include "data/LocalDatabase.h"
#include "data/LocalQuery.h"
#include "data/LocalTable.h"
#include "data/Query.h"
#include "data/RowCopy.h"

#include <QObject>

namespace talma {

class Settings;

// The program's single point of database access: one connection and the shared statement slots,
// each named as the windows know it.
class TDataModule1 : public QObject
{
    Q_OBJECT
public:
    explicit TDataModule1(const Settings& settings, QObject* parent = nullptr);
    ~TDataModule1() override;

    // Opens the connection; false with the driver's text in connectError() when it cannot.
    bool connectToServer();
    QString connectError() const { return MySQLServer1.lastError(); }

    Connection MySQLServer1;

    Query Myquery;
    Query PatientListQuery;
    Query ImagesListQ;
    Query PatientInfoQ;
    Query EditExamQ;
    Query Macroquery;
    Query blobquery;
    Query MyCommand;
    Query DoneStudiesQuery;
    Query DoneStudiesQueryAdmin;
    Query ImportWorklist;

    // The local single-file database (signature file, CD database) and the copy into it.
    LocalDatabase ABSDatabase1;
    LocalTable WorklistTable;
    LocalTable ImageTable;
    LocalQuery DBQuery;
    RowCopy SMImportFromDataSet1;

    // Every statement slot, for code that treats them alike.
    QList<Query*> slots_();
};

} // namespace talma
