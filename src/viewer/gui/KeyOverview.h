#pragma once

#include <QDialog>

class QTreeWidget;

namespace talma::viewer {

class KeyMap;

// The overview of the viewer's keys (F1 or "?"), one line per row of the key table with the keys
// in force, grouped as the table groups them.
class KeyOverview : public QDialog
{
    Q_OBJECT
public:
    explicit KeyOverview(QWidget* parent = nullptr);
    void showKeys(const KeyMap& keys);

    QTreeWidget* KeyList = nullptr;
};

} // namespace talma::viewer
