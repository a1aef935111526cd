#pragma once

#include "viewer/core/KeyMap.h"

#include <QList>
#include <QObject>
#include <QPointer>

class QAction;
class QKeyEvent;
class QWidget;

namespace talma {
class Settings;
}

namespace talma::viewer {

class ImageTools;
class KeyOverview;
class ThumbnailStrip;

// The viewer's keys, bound from the key table with the settings file's changes: the image tools'
// keys on the image view (ImageTools), the others on the window. While a text box has the focus
// the keys are the box's; a button keeps Space and Return, a list or track keeps its arrows.
class ViewerKeys : public QObject
{
    Q_OBJECT
public:
    ViewerKeys(QWidget* window, ImageTools* tools, ThumbnailStrip* strip, const Settings& settings);
    ~ViewerKeys() override;

    const KeyMap& keys() const { return m_keys; }
    // The settings file's lines that were not taken, and the words that name them for the user
    // (empty when every line was taken).
    const QList<KeyProblem>& problems() const { return m_problems; }
    QString problemsText() const;
    static QString problemsText(const QList<KeyProblem>& problems);

    // The window's action of `action` (nullptr for an image tool's, which lives on the view).
    QAction* action(KeyAction action) const;
    // Carries out `action` as its key does.
    void perform(KeyAction action);
    // The key overview (F1), built from the same table.
    KeyOverview* overview();

    // Whether `focus` takes the key itself rather than letting a viewer key have it.
    static bool focusKeepsKey(const QWidget* focus, const QKeyEvent& key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void stepImage(int step, bool toEnd);

    QWidget* m_window;
    ImageTools* m_tools;
    ThumbnailStrip* m_strip;
    KeyMap m_keys;
    QList<KeyProblem> m_problems;
    QList<QAction*> m_actions;
    QPointer<KeyOverview> m_overview;
};

} // namespace talma::viewer
