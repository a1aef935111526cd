/*
 * Checks a shown window as a screen reader would meet it, and records the change notices the
 * program announces. heardFaults walks each visible widget of the window, skipping the inner parts
 * of Qt's composite widgets: a label must have its spoken text inside its accessible name,
 * description or value, and a control reachable by Tab must have a non-empty spoken name, built
 * from the labels related to it and then its own name; names shared by several controls are
 * reported together. heardWell wraps that list as a googletest assertion. HeardChanges puts itself
 * in as the announce watcher while it lives and restores the previous watcher when destroyed, so
 * recorders must end in reverse order of their creation.
 */
#include "common/widgets/Heard.h"

#include "ui/Announce.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

namespace talma::test {

namespace {

QString nameOf(const QWidget* w)
{
    // Without an object name the class name is used, so a fault still says what kind of widget it
    // is.
    QString path =
        w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    return path;
}

// Parts that Qt's composite widgets are built from (the line of an editable list, a table's
// corner, a scroll area's bars): the reader hears the composite, not its parts.
bool isInnerPart(const QWidget* w, const QWidget* window)
{
    // Qt gives its internal widgets names beginning with "qt_".
    if (w->objectName().startsWith(QLatin1String("qt_")))
        return true;
    // A scroll bar inside a scroll area's qt_scrollarea container belongs to the area.
    if (qobject_cast<const QScrollBar*>(w) && w->parentWidget() &&
        w->parentWidget()->objectName().startsWith(QLatin1String("qt_scrollarea")))
        return true;
    // Any ancestor below the window that is a combo box, spin box, item view or text editor makes
    // this widget one of its parts.
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget()) {
        if (qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractSpinBox*>(p) ||
            qobject_cast<const QAbstractItemView*>(p) || qobject_cast<const QTextEdit*>(p) ||
            qobject_cast<const QPlainTextEdit*>(p))
            return true;
    }
    return false;
}

bool reachableByKeyboard(const QWidget* w)
{
    // Only Tab focus counts: a widget focused by click alone, or a disabled one, is not checked
    // for a name.
    return (w->focusPolicy() & Qt::TabFocus) && w->isEnabled();
}

QString shownText(const QLabel* label)
{
    const QString text = label->text();
    // AutoText counts as rich only when Qt::mightBeRichText says so; rich text is rendered through
    // a QTextDocument so tags and entities never reach the comparison.
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich)
        return text;
    QTextDocument doc;
    doc.setHtml(text);
    return doc.toPlainText();
}

} // namespace

QString spokenForm(const QString& shown)
{
    QString s;
    s.reserve(shown.size());
    for (int i = 0; i < shown.size(); ++i) {
        // A '&' is dropped and the next character kept as it is, so "&Name" gives "Name" and "&&"
        // a single "&"; a lone '&' at the end stays.
        if (shown[i] == QLatin1Char('&') && i + 1 < shown.size()) {
            s += shown[++i];
            continue;
        }
        s += shown[i];
    }
    // simplified turns line breaks and runs of blanks into single spaces and trims both ends.
    s = s.simplified();
    // Colons and spaces are stripped from the end in any mix: "Patient ID :" gives "Patient ID".
    while (s.endsWith(QLatin1Char(':')) || s.endsWith(QLatin1Char(' ')))
        s.chop(1);
    return s;
}

QStringList heardFaults(QWidget* window)
{
    QStringList faults;
    QHash<QString, QStringList> byName; // spoken name -> controls
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    for (QWidget* w : std::as_const(widgets)) {
        // Widgets of another top-level window, such as a child dialog, are left to that window's
        // own check.
        if (!w->isVisible() || w->window() != window || isInnerPart(w, window))
            continue;
        QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(w);
        if (auto* label = qobject_cast<QLabel*>(w)) {
            const QString shown = spokenForm(shownText(label));
            if (shown.isEmpty())
                continue;
            bool got = false;
            QStringList texts;
            // The label passes when any of the three texts holds its shown text, ignoring case;
            // all three are kept for the message.
            for (QAccessible::Text t : {QAccessible::Name, QAccessible::Description, QAccessible::Value}) {
                const QString text = heard ? spokenForm(heard->text(t)) : QString();
                texts << text;
                got = got || text.contains(shown, Qt::CaseInsensitive);
            }
            if (!got)
                faults << QStringLiteral("label %1 shows \"%2\" but is heard as \"%3\"")
                              .arg(nameOf(w), shown, texts.join(QStringLiteral("\" / \"")));
            continue;
        }
        if (!reachableByKeyboard(w))
            continue;
        // A reader names a control by the labels that say they label it (a caption whose buddy it
        // is) and then by its own name; on Linux a list box's own name is its current item.
        QStringList spoken;
        if (heard) {
            // Related labels speak first, then the control's own name, all joined with spaces.
            for (const auto& [label, relation] : heard->relations(QAccessible::Label))
                if (label)
                    spoken << label->text(QAccessible::Name);
            spoken << heard->text(QAccessible::Name);
        }
        const QString name = spoken.join(QLatin1Char(' ')).simplified();
        if (name.isEmpty()) {
            faults << QStringLiteral("control %1 (%2) has no spoken name")
                          .arg(nameOf(w), QString::fromLatin1(w->metaObject()->className()));
            continue;
        }
        // Names are keyed in lower case, so "Name" and "name" on two controls clash.
        byName[name.toLower()] << nameOf(w);
    }
    // One fault for each spoken name shared by more than one control.
    for (auto it = byName.cbegin(); it != byName.cend(); ++it)
        if (it.value().size() > 1)
            faults << QStringLiteral("controls %1 all speak \"%2\"")
                          .arg(it.value().join(QStringLiteral(", ")), it.key());
    // Sorting makes the result independent of child order and hash order.
    faults.sort();
    return faults;
}

::testing::AssertionResult heardWell(QWidget* window)
{
    const QStringList faults = heardFaults(window);
    if (faults.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "a screen reader misses in " << window->objectName().toStdString() << ":\n"
           << faults.join(QLatin1Char('\n')).toStdString();
}

// The lambda holds this; copying is deleted, so the pointer stays valid until the destructor puts
// the previous watcher back.
HeardChanges::HeardChanges()
    : m_previous(ui::setAnnounceWatcher([this](QAccessibleEvent& event) { record(event); }))
{
}

HeardChanges::~HeardChanges()
{
    ui::setAnnounceWatcher(m_previous);
}

void HeardChanges::record(QAccessibleEvent& event)
{
    QString name;
    // The name is read as the notice arrives, so later renames do not change what was recorded.
    if (QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(event.object()))
        name = heard->text(QAccessible::Name);
    m_notices.append({event.object(), event.type(), name});
}

QStringList HeardChanges::announced(const QObject* object, QAccessible::Event type) const
{
    QStringList names;
    // Notices keep their arrival order; a destroyed object's QPointer reads null and no longer
    // matches.
    for (const Notice& n : m_notices)
        if (n.object == object && n.type == type)
            names << n.name;
    return names;
}

} // namespace talma::test
