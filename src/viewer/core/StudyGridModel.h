#pragma once

#include <QAbstractTableModel>

namespace talma {
class Query;
}

namespace talma::viewer {

// The patient's study list (the reading session's) as the viewer's study grid shows it: "Exam",
// "Status", "DOS", "Voice" and the "Selected" check column, alternate rows silver. Every open or
// close of the slot resets it; a move of the slot's cursor changes no cell, so the user's row
// selection survives it.
class StudyGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { Exam, Status, Dos, Voice, Selected, ColumnCount };

    explicit StudyGridModel(Query& studies, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The field a column shows.
    static QString fieldOf(int column);

private:
    void follow();

    Query& m_studies;
    bool m_open = false;
};

} // namespace talma::viewer
