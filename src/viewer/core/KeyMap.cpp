/*
 * Builds the single table of keyboard actions and keeps the keys and contrast presets in force for
 * one viewer. `keyTable` builds the table once, and `KeyMap` copies each row's default keys into a
 * list indexed by the action's enum value, so the table, the enum and `m_keys` must all share one
 * order. `apply` takes the `[keys]` lines of the settings file, checks each line, writes the valid
 * ones together and then undoes changes that collide with another action's key. `applyPresets`
 * does the same for the four `[presets]` lines, and every refused line comes back as a
 * `KeyProblem`.
 */
#include "viewer/core/KeyMap.h"

#include <QSet>

namespace talma::viewer {

namespace {

// Wraps each key combination as its own one-key sequence, so a row can offer several alternative
// keys rather than a chord.
QList<QKeySequence> keys(std::initializer_list<QKeyCombination> list)
{
    QList<QKeySequence> out;
    for (QKeyCombination k : list)
        out.append(QKeySequence(k));
    return out;
}

// Rows must follow the declaration order of `KeyAction`, because `indexOf` uses the enum value as
// the row index; a row out of place would make `keyEntry`, `KeyMap::keys` and `apply` act on
// another action's row.
QList<KeyEntry> buildTable()
{
    using A = KeyAction;
    using G = KeyGroup;
    const auto ctrl = Qt::ControlModifier;
    const auto shift = Qt::ShiftModifier;
    // Radiologists bring these from other viewers; the keys this viewer had before the table keep
    // their actions, which is why rotation and negative also have R with Shift and N.
    return {
        {A::PreviousImage, G::Navigation, "previous_image", keys({Qt::Key_Up}),
         QStringLiteral("Previous image of the strip"), ""},
        {A::NextImage, G::Navigation, "next_image", keys({Qt::Key_Down}),
         QStringLiteral("Next image of the strip"), ""},
        {A::FirstImage, G::Navigation, "first_image", keys({Qt::Key_Home}),
         QStringLiteral("First image of the strip"), ""},
        {A::LastImage, G::Navigation, "last_image", keys({Qt::Key_End}),
         QStringLiteral("Last image of the strip"), ""},
        {A::PreviousPatient, G::Navigation, "previous_patient", keys({ctrl | Qt::Key_PageUp}),
         QStringLiteral("Previous patient of the worklist"), "NextPatientBT"},
        {A::NextPatient, G::Navigation, "next_patient", keys({ctrl | Qt::Key_PageDown}),
         QStringLiteral("Next patient of the worklist"), "PrevBT"},
        {A::Display, G::Navigation, "display", keys({Qt::Key_F5}), QStringLiteral("Load the selected study"),
         "BTDisplay"},
        {A::BackToWorklist, G::Navigation, "back_to_worklist", keys({Qt::Key_Escape}),
         QStringLiteral("Back to the worklist"), "Button1"},

        {A::ZoomIn, G::ImageTools, "zoom_in", keys({Qt::Key_Plus}), QStringLiteral("Zoom in"), ""},
        {A::ZoomOut, G::ImageTools, "zoom_out", keys({Qt::Key_Minus}), QStringLiteral("Zoom out"), ""},
        {A::Fit, G::ImageTools, "fit", keys({Qt::Key_F}),
         QStringLiteral("Fit the image to the view, on or off"), "FitBT"},
        {A::FitNow, G::ImageTools, "fit_now", keys({Qt::Key_Equal}),
         QStringLiteral("Fit the image to the view"), ""},
        {A::Pan, G::ImageTools, "pan", keys({Qt::Key_P}), QStringLiteral("Pan"), "BTPan"},
        {A::RotateLeft, G::ImageTools, "rotate_left", keys({shift | Qt::Key_R, Qt::Key_L}),
         QStringLiteral("Rotate 90 degrees counter-clockwise"), "BTRotation2"},
        {A::RotateRight, G::ImageTools, "rotate_right", keys({Qt::Key_R}),
         QStringLiteral("Rotate 90 degrees clockwise"), "BTFlipv"},
        {A::FlipVertical, G::ImageTools, "flip_vertical", keys({Qt::Key_V}),
         QStringLiteral("Flip top and bottom"), "Button6"},
        {A::FlipHorizontal, G::ImageTools, "flip_horizontal", keys({Qt::Key_H}),
         QStringLiteral("Flip left and right"), "Button7"},
        {A::Negative, G::ImageTools, "negative", keys({Qt::Key_N, Qt::Key_I}), QStringLiteral("Negative"),
         "BFnegative"},
        // Ctrl+Z walks the view history, as everywhere else; the one-step "Undo" keeps a key.
        {A::Undo, G::ImageTools, "undo", keys({Qt::Key_U}),
         QStringLiteral("Undo the last rotation, flip or negative"), "Button4"},
        {A::ContrastUp, G::ImageTools, "contrast_up", keys({shift | Qt::Key_Right}),
         QStringLiteral("More contrast"), ""},
        {A::ContrastDown, G::ImageTools, "contrast_down", keys({shift | Qt::Key_Left}),
         QStringLiteral("Less contrast"), ""},
        {A::ContrastReset, G::ImageTools, "contrast_reset", keys({shift | Qt::Key_C}),
         QStringLiteral("Contrast track back to 0"), "Button5"},
        {A::BrightnessUp, G::ImageTools, "brightness_up", keys({Qt::Key_Right}), QStringLiteral("Brighter"),
         ""},
        {A::BrightnessDown, G::ImageTools, "brightness_down", keys({Qt::Key_Left}), QStringLiteral("Darker"),
         ""},
        {A::BrightnessReset, G::ImageTools, "brightness_reset", keys({shift | Qt::Key_B}),
         QStringLiteral("Brightness track back to 0"), "Button8"},
        {A::ResetView, G::ImageTools, "reset_view", keys({Qt::Key_Space, Qt::Key_Backspace}),
         QStringLiteral("The image as it was first shown"), ""},
        {A::HistoryBack, G::ImageTools, "view_back", keys({ctrl | Qt::Key_Z}),
         QStringLiteral("Back to the previous view of this image"), ""},
        {A::HistoryForward, G::ImageTools, "view_forward", keys({ctrl | shift | Qt::Key_Z, ctrl | Qt::Key_Y}),
         QStringLiteral("Forward again to the next view"), ""},
        {A::Preset1, G::ImageTools, "preset1", keys({Qt::Key_1}), QStringLiteral("Contrast preset 1"), ""},
        {A::Preset2, G::ImageTools, "preset2", keys({Qt::Key_2}), QStringLiteral("Contrast preset 2"), ""},
        {A::Preset3, G::ImageTools, "preset3", keys({Qt::Key_3}), QStringLiteral("Contrast preset 3"), ""},
        {A::Preset4, G::ImageTools, "preset4", keys({Qt::Key_4}), QStringLiteral("Contrast preset 4"), ""},

        {A::EditReport, G::Report, "edit_report", keys({ctrl | Qt::Key_E}),
         QStringLiteral("Open the report editor"), "BTImpression"},
        {A::Report, G::Report, "report", keys({ctrl | Qt::Key_R}), QStringLiteral("Preview the report"),
         "ShowReportBT"},
        {A::SaveReport, G::Report, "save_report", keys({ctrl | Qt::Key_S}),
         QStringLiteral("Save the report as a PDF file"), "SaveReportBT"},
        {A::Print, G::Report, "print", keys({ctrl | Qt::Key_P}), QStringLiteral("Print the image"),
         "BitBtn1"},
        {A::Fax, G::Report, "fax", keys({ctrl | shift | Qt::Key_F}), QStringLiteral("Fax the report"),
         "FaxBT"},
        {A::SendMail, G::Report, "send_mail", keys({ctrl | Qt::Key_M}),
         QStringLiteral("Send the report by e-mail"), "BitBtn4"},
        {A::Dictated, G::Report, "dictated", keys({ctrl | Qt::Key_D}),
         QStringLiteral("Mark the study dictated"), "BitBtn5"},

        {A::DarkPalette, G::Program, "dark_palette", keys({Qt::Key_F12}),
         QStringLiteral("Dark reading room colours, on or off"), ""},
        {A::KeyOverview, G::Program, "key_overview", keys({Qt::Key_F1, Qt::Key_Question}),
         QStringLiteral("This overview of the keys"), ""},
    };
}

int indexOf(KeyAction action)
{
    // Valid only while the enum has no explicit values and the table rows run in the same order,
    // starting at 0.
    return static_cast<int>(action);
}

// A key as the settings file may write it ("Ctrl+Shift+Z"); a list or a chord of several keys is
// refused, so each line stays one key.
std::optional<QKeySequence> readKey(const QString& text)
{
    // Blanks around the "+" are allowed: "Ctrl + Z".
    const QString t = text.simplified().remove(QLatin1Char(' '));
    // Text that is empty or only blanks yields no key, so the line is reported as `BadKey`.
    if (t.isEmpty())
        return std::nullopt;
    const QKeySequence seq = QKeySequence::fromString(t, QKeySequence::PortableText);
    // A sequence of more than one key, or text that yields none, is refused here.
    if (seq.count() != 1)
        return std::nullopt;
    // A modifier on its own or an unrecognised key name leaves nothing an action could be bound
    // to.
    switch (seq[0].key()) {
    case Qt::Key_unknown:
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
        return std::nullopt;
    default:
        break;
    }
    // What did not parse as a whole turns up as a different text on the way back.
    if (seq.toString(QKeySequence::PortableText).compare(t, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return seq;
}

// Tab walks the window's controls and Return, Enter and Space press the one with the focus; bound
// to an action they would stop doing that wherever the action's key reaches.
bool movesFocus(const QKeySequence& key)
{
    // The keypad flag is dropped, so keypad Enter counts as Enter. Any modifier other than Shift
    // makes it an ordinary key: Shift+Tab is refused, while Ctrl+Return is allowed.
    const Qt::KeyboardModifiers mods = key[0].keyboardModifiers() & ~Qt::KeypadModifier;
    if (mods & ~Qt::ShiftModifier)
        return false;
    switch (key[0].key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        return true;
    default:
        return false;
    }
}

// Names that occur on more than one line, compared without letter case.
QSet<QString> namedTwice(const QList<std::pair<QString, QString>>& lines)
{
    QSet<QString> seen;
    QSet<QString> twice;
    for (const auto& line : lines) {
        // " Zoom_In" and "zoom_in" both become "zoom_in". Both lines are then refused, not just
        // the second, because callers test every line against the returned set.
        const QString n = line.first.trimmed().toLower();
        if (seen.contains(n))
            twice.insert(n);
        seen.insert(n);
    }
    return twice;
}

} // namespace

const QList<KeyEntry>& keyTable()
{
    // A function-local static is built on the first call, with initialisation that C++ makes
    // thread-safe, and lives to program exit, so the returned reference and the `settingName`
    // pointers stay valid.
    static const QList<KeyEntry> table = buildTable();
    return table;
}

const KeyEntry& keyEntry(KeyAction action)
{
    return keyTable().at(indexOf(action));
}

// Each pair is {contrast, brightness} for preset1 to preset4, in that order.
std::array<Preset, KeyMap::presetCount> KeyMap::defaultPresets()
{
    // The usual view, then more contrast for bone, a darker one for dense areas, and a softer one
    // for soft tissue.
    return {Preset{0, 0}, Preset{60, 0}, Preset{40, -40}, Preset{-40, 30}};
}

// One key list per table row, in table order, so `m_keys[i]` belongs to `keyTable()[i]`.
KeyMap::KeyMap() : m_presets(defaultPresets())
{
    for (const KeyEntry& e : keyTable())
        m_keys.append(e.defaults);
}

const QList<QKeySequence>& KeyMap::keys(KeyAction action) const
{
    return m_keys.at(indexOf(action));
}

std::optional<KeyAction> KeyMap::actionFor(const QKeySequence& keys) const
{
    // Searches linearly and returns the first action whose list holds exactly this sequence;
    // modifiers must match, so Shift+R does not find R.
    for (int i = 0; i < m_keys.size(); ++i)
        if (m_keys.at(i).contains(keys))
            return keyTable().at(i).action;
    return std::nullopt;
}

QList<KeyProblem> KeyMap::apply(const QList<std::pair<QString, QString>>& lines)
{
    QList<KeyProblem> problems;
    // Lines that read well, by action, with the line they came from; a later line for the same
    // action wins.
    struct Change
    {
        int action;
        QKeySequence key;
        QString name;
        QString value;
    };
    QList<Change> changes;
    const QSet<QString> twice = namedTwice(lines);
    for (const auto& [name, value] : lines) {
        // Setting names are compared without letter case after trimming; if several rows matched,
        // the last one would be taken.
        const KeyEntry* entry = nullptr;
        for (const KeyEntry& e : keyTable())
            if (name.trimmed().compare(QLatin1String(e.settingName), Qt::CaseInsensitive) == 0)
                entry = &e;
        if (!entry) {
            // This is checked before `NamedTwice`, so an unknown name written twice is reported
            // twice as `UnknownAction`.
            problems.append({KeyProblem::Kind::UnknownAction, name, value, {}});
            continue;
        }
        // Neither line touches the key, since the file does not say which one it means.
        if (twice.contains(name.trimmed().toLower())) {
            problems.append({KeyProblem::Kind::NamedTwice, name, value, {}});
            continue;
        }
        const std::optional<QKeySequence> key = readKey(value);
        if (!key) {
            problems.append({KeyProblem::Kind::BadKey, name, value, {}});
            continue;
        }
        if (movesFocus(*key)) {
            problems.append({KeyProblem::Kind::MovesFocus, name, value, {}});
            continue;
        }
        // The line's name and value are kept so that a later `KeyTaken` report can quote the line
        // as written.
        changes.append({indexOf(entry->action), *key, name, value});
    }
    // All changes at once, so two actions may swap their keys; then a changed key that another
    // action also has goes back to its default, the later line first, until no key is doubled.
    for (const Change& c : changes)
        m_keys[c.action] = {c.key};
    // The changed action's whole list is replaced by the one key: "rotate_left = Ctrl+L" drops
    // both Shift+R and L. Collisions are then settled, and the scan restarts after each revert,
    // because a restored default can collide again. Example: "pan = +" then "zoom_in = R": zoom_in
    // collides with rotate_right's R and goes back to {+}; on the next pass pan collides with
    // zoom_in's + and goes back to P. Each revert removes one change, so the loop ends.
    for (bool again = true; again;) {
        again = false;
        // Scanning from the last change means the later line gives way first when two changed
        // lines want the same key.
        for (int i = changes.size() - 1; i >= 0 && !again; --i) {
            const Change& c = changes.at(i);
            for (int other = 0; other < m_keys.size(); ++other) {
                // Only other actions are checked; a swap such as zoom_in "-" with zoom_out "+"
                // passes, because both were written before this check.
                if (other == c.action || !m_keys.at(other).contains(c.key))
                    continue;
                problems.append({KeyProblem::Kind::KeyTaken, c.name, c.value,
                                 QString::fromLatin1(keyTable().at(other).settingName)});
                // The action returns to its table defaults, not to the keys it had before this
                // call.
                m_keys[c.action] = keyTable().at(c.action).defaults;
                // A reverted change is no longer checked; its default keys can still make a
                // remaining change give way on the next pass.
                changes.removeAt(i);
                again = true;
                break;
            }
        }
    }
    return problems;
}

QList<KeyProblem> KeyMap::applyPresets(const QList<std::pair<QString, QString>>& lines)
{
    QList<KeyProblem> problems;
    const QSet<QString> twice = namedTwice(lines);
    for (const auto& [name, value] : lines) {
        if (twice.contains(name.trimmed().toLower())) {
            // The trailing true marks this as a `[presets]` line in the report.
            problems.append({KeyProblem::Kind::NamedTwice, name, value, {}, true});
            continue;
        }
        // Remains -1 for any name other than preset1 to preset4, which then fails as `BadPreset`.
        int index = -1;
        for (int i = 0; i < presetCount; ++i)
            if (name.trimmed().compare(QStringLiteral("preset%1").arg(i + 1), Qt::CaseInsensitive) == 0)
                index = i;
        // "60, -40" gives parts "60" and " -40", read as 60 and -40. "60" alone has one part:
        // `value(1)` is then empty and fails `toInt`.
        const QStringList parts = value.split(QLatin1Char(','));
        bool okContrast = false;
        bool okBrightness = false;
        const int contrast = parts.value(0).trimmed().toInt(&okContrast);
        const int brightness = parts.value(1).trimmed().toInt(&okBrightness);
        // Compared as they stand: the magnitude of the smallest int is not an int.
        const bool inRange = contrast >= -255 && contrast <= 255 && brightness >= -255 && brightness <= 255;
        // A failing line leaves that preset as it was, whether the default or an earlier line's
        // value.
        if (index < 0 || parts.size() != 2 || !okContrast || !okBrightness || !inRange) {
            problems.append({KeyProblem::Kind::BadPreset, name, value, {}, true});
            continue;
        }
        // The index is always 0 to 3 here, because the name loop sets it only within
        // `presetCount`.
        m_presets[static_cast<size_t>(index)] = Preset{contrast, brightness};
    }
    return problems;
}

} // namespace talma::viewer
