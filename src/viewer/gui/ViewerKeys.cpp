/*
 * Binds the viewer's keyboard keys. The constructor applies the settings file's key and preset
 * lines to a KeyMap and collects each rejected line as a KeyProblem. It gives the window presets
 * and keys to ImageTools, then creates one window-wide QAction for each key-table entry outside
 * the image tools, and each action calls perform. perform passes image-tool actions to ImageTools,
 * clicks a named button, or steps the strip, switches the palette or shows the overview itself. An
 * application-wide event filter lets the focused widget keep keys it needs even when they are
 * bound.
 */
#include "viewer/gui/ViewerKeys.h"

#include "data/Settings.h"
#include "dicom/core/ViewWindow.h"
#include "ui/Palette.h"
#include "viewer/gui/ImageTools.h"
#include "viewer/gui/KeyOverview.h"
#include "viewer/gui/ThumbnailStrip.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>

namespace talma::viewer {

ViewerKeys::ViewerKeys(QWidget* window, ImageTools* tools, ThumbnailStrip* strip, const Settings& settings)
    : QObject(window), m_window(window), m_tools(tools), m_strip(strip)
{
    setObjectName(QStringLiteral("ViewerKeys"));
    // Problems from the key lines start the list; problems from the presets are added after them.
    m_problems = m_keys.apply(settings.keyLines);
    // A [presets] line naming a modality sets a window preset; the others are the tracks'.
    QList<std::pair<QString, QString>> trackLines, windowLines;
    for (const auto& line : settings.presetLines)
        (dicom::WindowPresets::isWindowLine(line.first) ? windowLines : trackLines).append(line);
    m_problems += m_keys.applyPresets(trackLines);
    dicom::WindowPresets windows;
    // apply returns the window lines it rejected as (name, value) pairs. Each one is recorded as a
    // BadPreset with its preset flag set, so problemsText words it as a [presets] line.
    for (const auto& [name, value] : windows.apply(windowLines))
        m_problems.append({KeyProblem::Kind::BadPreset, name, value, {}, true});
    m_tools->setWindowPresets(windows);
    m_tools->setKeys(m_keys);

    // An action's name is its entry's control name, or its setting name when the entry has no
    // control, followed by "Key". action() rebuilds the same name to find it, so the two must stay
    // in step.
    for (const KeyEntry& e : keyTable()) {
        if (e.group == KeyGroup::ImageTools)
            continue;
        const QString name =
            QString::fromLatin1(*e.control ? e.control : e.settingName) + QStringLiteral("Key");
        auto* key = new QAction(name, m_window);
        key->setObjectName(name);
        // With WindowShortcut, the key fires only while the viewer window is the active one.
        key->setShortcutContext(Qt::WindowShortcut);
        key->setShortcuts(m_keys.keys(e.action));
        const KeyAction action = e.action;
        connect(key, &QAction::triggered, this, [this, action] { perform(action); });
        m_window->addAction(key);
        m_actions << key;
        // The button's tooltip names its text and every key bound to it, in the platform's
        // wording, as "text (key1, key2)".
        if (*e.control) {
            if (auto* button = m_window->findChild<QAbstractButton*>(QLatin1String(e.control))) {
                QStringList names;
                for (const QKeySequence& k : m_keys.keys(e.action))
                    names << k.toString(QKeySequence::NativeText);
                button->setToolTip(QStringLiteral("%1 (%2)").arg(e.text, names.join(QStringLiteral(", "))));
            }
        }
    }
    // The filter is installed on the whole application because ShortcutOverride goes to whichever
    // widget has the focus. eventFilter then limits it to this window.
    qApp->installEventFilter(this);
}

ViewerKeys::~ViewerKeys() = default;

QAction* ViewerKeys::action(KeyAction action) const
{
    const KeyEntry& e = keyEntry(action);
    // Image-tool entries had no action created for them, so their search ends with nullptr.
    const QString name = QString::fromLatin1(*e.control ? e.control : e.settingName) + QStringLiteral("Key");
    for (QAction* a : m_actions)
        if (a->objectName() == name)
            return a;
    return nullptr;
}

QString ViewerKeys::problemsText() const
{
    return problemsText(m_problems);
}

QString ViewerKeys::problemsText(const QList<KeyProblem>& problems)
{
    // With nothing to report the text is empty, so callers can test isEmpty before showing it.
    if (problems.isEmpty())
        return {};
    QStringList lines;
    lines << QStringLiteral("These lines of the settings file were not used; the standard keys and "
                            "presets stay in force for them:");
    for (const KeyProblem& p : problems) {
        const QString line = QStringLiteral("%1 = %2").arg(p.name, p.value);
        switch (p.kind) {
        case KeyProblem::Kind::UnknownAction:
            lines << QStringLiteral("[keys] %1: there is no action of that name").arg(line);
            break;
        case KeyProblem::Kind::BadKey:
            lines << QStringLiteral("[keys] %1: not a key").arg(line);
            break;
        case KeyProblem::Kind::KeyTaken:
            lines << QStringLiteral("[keys] %1: the key is already %2").arg(line, p.other);
            break;
        case KeyProblem::Kind::NamedTwice:
            lines << QStringLiteral("[%1] %2: named on more than one line")
                         .arg(p.preset ? QStringLiteral("presets") : QStringLiteral("keys"), line);
            break;
        case KeyProblem::Kind::MovesFocus:
            lines << QStringLiteral("[keys] %1: Tab, Return, Enter and Space move through the window")
                         .arg(line);
            break;
        case KeyProblem::Kind::BadPreset:
            // The wording depends on which kind of preset line was rejected: a modality's window
            // line or a track line.
            if (dicom::WindowPresets::isWindowLine(p.name)) {
                lines << QStringLiteral("[presets] %1: wanted <modality>.preset2 to <modality>.preset4 = "
                                        "center, width (width at least 1)")
                             .arg(line);
                break;
            }
            lines << QStringLiteral("[presets] %1: wanted preset1 to preset4 = contrast, brightness "
                                    "(each -255 to 255)")
                         .arg(line);
            break;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

void ViewerKeys::perform(KeyAction action)
{
    const KeyEntry& e = keyEntry(action);
    // The order of checks is: image tools first, then an entry bound to a button, then the actions
    // the viewer handles itself.
    if (e.group == KeyGroup::ImageTools) {
        m_tools->perform(action);
        return;
    }
    if (*e.control) {
        // A button the user's role hides, or one that is disabled, has no key either.
        auto* button = m_window->findChild<QAbstractButton*>(QLatin1String(e.control));
        // click() runs the button's own clicked handling, just as a mouse press does.
        if (button && button->isEnabled() && !button->isHidden())
            button->click();
        return;
    }
    switch (action) {
    case KeyAction::PreviousImage:
        stepImage(-1, false);
        break;
    case KeyAction::NextImage:
        stepImage(1, false);
        break;
    case KeyAction::FirstImage:
        stepImage(-1, true);
        break;
    case KeyAction::LastImage:
        stepImage(1, true);
        break;
    case KeyAction::DarkPalette:
        // Dark switches to Classic; any other look switches to Dark.
        ui::applyLook(ui::currentLook() == ui::Look::Dark ? ui::Look::Classic : ui::Look::Dark);
        break;
    case KeyAction::KeyOverview:
        overview()->show();
        overview()->raise();
        overview()->activateWindow();
        break;
    default:
        break;
    }
}

void ViewerKeys::stepImage(int step, bool toEnd)
{
    const int count = m_strip->count();
    if (count == 0)
        return;
    // After loading no cell is selected and the first one's image is on screen.
    const int now = std::max(m_strip->selectedIndex(), 0);
    // For example, with 5 cells and none selected, now is 0: NextImage picks 1, and PreviousImage
    // picks 0, which still selects the first cell. With cell 4 selected, NextImage clamps to 4 and
    // returns with no change. FirstImage and LastImage ignore now.
    const int next = toEnd ? (step < 0 ? 0 : count - 1) : std::clamp(now + step, 0, count - 1);
    if (next == m_strip->selectedIndex())
        return;
    const QModelIndex index = m_strip->model()->index(next, 0);
    // m_programmatic is false here, so currentChanged emits imageSelected and the window loads the
    // image exactly as it does for a click.
    m_strip->setCurrentIndex(index);
    m_strip->scrollTo(index);
}

KeyOverview* ViewerKeys::overview()
{
    // The overview is built on first use and parented to the window. The QPointer goes null if the
    // overview is destroyed, so it is then built again. Its keys are refreshed on every call.
    if (!m_overview)
        m_overview = new KeyOverview(m_window);
    m_overview->showKeys(m_keys);
    return m_overview;
}

bool ViewerKeys::focusKeepsKey(const QWidget* focus, const QKeyEvent& key)
{
    if (!focus)
        return false;
    const auto* combo = qobject_cast<const QComboBox*>(focus);
    // Text-entry widgets, spin boxes and editable combos keep every key.
    if (qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QTextEdit*>(focus) ||
        qobject_cast<const QPlainTextEdit*>(focus) || qobject_cast<const QAbstractSpinBox*>(focus) ||
        (combo && combo->isEditable()))
        return true;
    const int k = key.key();
    // A key counts as plain when only Shift or the keypad flag is held. Shift+Space is plain, for
    // example, while Ctrl or Alt combinations go to the viewer.
    const bool plain = (key.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == Qt::NoModifier;
    // Buttons and combos that are not editable keep only plain Space, Return and Enter.
    if (qobject_cast<const QAbstractButton*>(focus) || combo)
        return plain && (k == Qt::Key_Space || k == Qt::Key_Return || k == Qt::Key_Enter);
    // The strip's own arrows would pick the same images; every other list and track moves itself.
    if ((qobject_cast<const QAbstractItemView*>(focus) && !qobject_cast<const ThumbnailStrip*>(focus)) ||
        qobject_cast<const QAbstractSlider*>(focus)) {
        switch (k) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Space:
            return plain;
        default:
            return false;
        }
    }
    return false;
}

bool ViewerKeys::eventFilter(QObject* watched, QEvent* event)
{
    // ShortcutOverride comes before shortcut matching, and accepting it makes Qt give the key to
    // the focused widget instead of firing the action. This happens only when the focus is in this
    // window, the widget keeps that key, and the key is bound; unbound keys pass through
    // untouched.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QWidget* focus = QApplication::focusWidget();
        if (focus && focus->window() == m_window && focusKeepsKey(focus, *key) &&
            m_keys.actionFor(QKeySequence(key->keyCombination()))) {
            key->accept();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace talma::viewer
