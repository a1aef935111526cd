#pragma once

#include <gtest/gtest.h>

#include <QAccessible>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace talma::test {

// What a screen reader gets from a window, walked the way one walks it: every widget the user can
// see (the window is shown, laid out and painted first). The answer is one line per fault, empty
// when there is none:
//  - a label whose shown text the reader does not get (neither its name, nor its description or
//    value, carries it; a caption's closing " :" is punctuation and not spoken);
//  - a control the user can reach with the keyboard whose name is empty;
//  - two controls of the window that speak the same name.
QStringList heardFaults(QWidget* window);
// The same as a test's check: fails naming every fault, one per line.
::testing::AssertionResult heardWell(QWidget* window);

// The shown text as a reader would speak it: mnemonics, line breaks and runs of blanks gone, and
// a caption's closing colon dropped.
QString spokenForm(const QString& shown);

// Records the change notices the program announces to assistive technology while it lives (one
// recorder at a time). They are taken from the program's own announcing, since Qt hands notices
// to an update handler only while a platform reader is active, which the offscreen platform never
// is.
class HeardChanges
{
public:
    HeardChanges();
    ~HeardChanges();
    HeardChanges(const HeardChanges&) = delete;
    HeardChanges& operator=(const HeardChanges&) = delete;

    struct Notice
    {
        QPointer<QObject> object;
        QAccessible::Event type;
        QString name; // what the reader gets as the object's name when the notice comes
    };
    const QList<Notice>& notices() const { return m_notices; }
    // The names announced for `object` by notices of `type`, in order.
    QStringList announced(const QObject* object, QAccessible::Event type) const;
    void clear() { m_notices.clear(); }

private:
    void record(QAccessibleEvent& event);
    QList<Notice> m_notices;
    std::function<void(QAccessibleEvent&)> m_previous;
};

} // namespace talma::test
