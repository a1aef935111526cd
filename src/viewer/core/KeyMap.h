#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <utility>

namespace talma::viewer {

// Everything the viewer does from the keyboard. The order is the order of the key overview.
enum class KeyAction {
    // Moving through the images and patients
    PreviousImage,
    NextImage,
    FirstImage,
    LastImage,
    PreviousPatient,
    NextPatient,
    Display,
    BackToWorklist,
    // Image tools
    ZoomIn,
    ZoomOut,
    Fit,
    FitNow,
    Pan,
    RotateLeft,
    RotateRight,
    FlipVertical,
    FlipHorizontal,
    Negative,
    Undo,
    ContrastUp,
    ContrastDown,
    ContrastReset,
    BrightnessUp,
    BrightnessDown,
    BrightnessReset,
    ResetView,
    HistoryBack,
    HistoryForward,
    Preset1,
    Preset2,
    Preset3,
    Preset4,
    // Report
    EditReport,
    Report,
    SaveReport,
    Print,
    Fax,
    SendMail,
    Dictated,
    // The program
    DarkPalette,
    KeyOverview,
};

enum class KeyGroup { Navigation, ImageTools, Report, Program };

// One row of the key table: the action, its name in the settings file's [keys] section, its keys
// when the file says nothing, the line of the key overview, and the control whose click the key
// stands for (empty when the key is the only way to reach the action).
struct KeyEntry
{
    KeyAction action;
    KeyGroup group;
    const char* settingName;
    QList<QKeySequence> defaults;
    QString text;
    const char* control;
};

// The one table the viewer binds its keys from and generates its key overview from.
const QList<KeyEntry>& keyTable();
const KeyEntry& keyEntry(KeyAction action);

// What was wrong with a line of the settings file; the line's default stays in force.
struct KeyProblem
{
    // NamedTwice: one action (or preset) on two lines, in different letter case; neither line is
    // taken, as the file does not say which one it means. MovesFocus: Tab, Return, Enter or
    // Space, which walk and press the window's controls.
    enum class Kind { UnknownAction, BadKey, KeyTaken, BadPreset, NamedTwice, MovesFocus };
    Kind kind;
    QString name;  // the line's name as written
    QString value; // the line's value as written
    // For KeyTaken: the setting name of the action that keeps the key.
    QString other;
    // The line's section: a [presets] line rather than a [keys] line.
    bool preset = false;
};

// Contrast and brightness of a preset key, as the two track bars take them.
struct Preset
{
    int contrast = 0;
    int brightness = 0;
    bool operator==(const Preset&) const = default;
};

// The keys in force: the table's defaults, changed by the [keys] lines that make sense.
class KeyMap
{
public:
    KeyMap();

    // Applies the lines in order. A line naming no action, a key that cannot be read, a key that
    // moves through the window, an action named on two lines, or a key another action already
    // has, is reported and changes nothing.
    QList<KeyProblem> apply(const QList<std::pair<QString, QString>>& lines);
    // The [presets] lines: "preset1" to "preset4", each "contrast, brightness" within -255..255.
    QList<KeyProblem> applyPresets(const QList<std::pair<QString, QString>>& lines);

    const QList<QKeySequence>& keys(KeyAction action) const;
    // The action `keys` is bound to, if any.
    std::optional<KeyAction> actionFor(const QKeySequence& keys) const;
    Preset preset(int index) const { return m_presets.at(static_cast<size_t>(index)); }

    static constexpr int presetCount = 4;
    static std::array<Preset, presetCount> defaultPresets();

private:
    QList<QList<QKeySequence>> m_keys; // by action
    std::array<Preset, presetCount> m_presets;
};

} // namespace talma::viewer
