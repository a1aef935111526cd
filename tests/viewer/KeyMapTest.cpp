// The key table and the settings file's [keys] and [presets] lines.
#include "viewer/core/KeyMap.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace talma::viewer;

namespace {

using Lines = QList<std::pair<QString, QString>>;

QKeySequence key(const char* text)
{
    // PortableText makes the key spellings in the cases mean the same on every platform.
    return QKeySequence::fromString(QString::fromLatin1(text), QKeySequence::PortableText);
}

} // namespace

// One row per action, in the enum's order, and no key does two things.
TEST(KeyMap, TableHasEveryActionOnceAndNoKeyTwice)
{
    const QList<KeyEntry>& table = keyTable();
    QSet<QString> names;
    QSet<QKeySequence> keys;
    for (int i = 0; i < table.size(); ++i) {
        const KeyEntry& e = table.at(i);
        // Row i must hold action i, so keyTable().at(int(action)) finds an action's row.
        EXPECT_EQ(static_cast<int>(e.action), i) << e.settingName;
        EXPECT_FALSE(e.text.isEmpty()) << e.settingName;
        EXPECT_FALSE(e.defaults.isEmpty()) << e.settingName;
        EXPECT_FALSE(names.contains(QString::fromLatin1(e.settingName))) << e.settingName;
        names.insert(QString::fromLatin1(e.settingName));
        for (const QKeySequence& k : e.defaults) {
            // Default keys are gathered across all rows, so a key shared by two actions fails
            // here.
            EXPECT_FALSE(keys.contains(k)) << k.toString().toStdString();
            keys.insert(k);
        }
    }
    // Together with the index check, the table ends exactly at KeyOverview.
    EXPECT_EQ(static_cast<int>(table.last().action), static_cast<int>(KeyAction::KeyOverview));
}

TEST(KeyMap, SettingsLinesChangeKeysOrAreNamedAndTheDefaultKept)
{
    struct Case
    {
        const char* name;
        Lines lines;
        // What then holds: rotate_left's and rotate_right's keys, and the problems by kind.
        QList<QKeySequence> rotateLeft;
        QList<QKeySequence> rotateRight;
        QList<KeyProblem::Kind> problems;
    };
    // The defaults are kept so that a rejected line can be checked as leaving its action
    // untouched.
    const QList<QKeySequence> left = keyEntry(KeyAction::RotateLeft).defaults;
    const QList<QKeySequence> right = keyEntry(KeyAction::RotateRight).defaults;
    using K = KeyProblem::Kind;
    // Setting names match whatever their letter case, and keys match whatever their case or
    // blanks. A rejected line keeps the default and reports its kind. rotate_left may take R
    // because the same lines move rotate_right to L. Tab, Return, Enter and Space alone are
    // refused, but Ctrl+Space is taken. When two lines want Q, the first gets it and the second is
    // reported as KeyTaken. An action named twice is reported twice and takes neither key.
    const Case cases[] = {
        {"a free key", {{"rotate_left", "Ctrl+Shift+Q"}}, {key("Ctrl+Shift+Q")}, right, {}},
        {"letter case and blanks", {{"Rotate_Left", " ctrl + shift + q "}}, {key("Ctrl+Shift+Q")}, right, {}},
        {"two actions swap", {{"rotate_left", "R"}, {"rotate_right", "L"}}, {key("R")}, {key("L")}, {}},
        {"no such action", {{"rotate_sideways", "Q"}}, left, right, {K::UnknownAction}},
        {"not a key", {{"rotate_left", "Ctrl+Bogus"}}, left, right, {K::BadKey}},
        {"empty", {{"rotate_left", ""}}, left, right, {K::BadKey}},
        {"a modifier alone", {{"rotate_left", "Ctrl"}}, left, right, {K::BadKey}},
        {"two keys on one line", {{"rotate_left", "Q, W"}}, left, right, {K::BadKey}},
        {"another action's key", {{"rotate_left", "R"}}, left, right, {K::KeyTaken}},
        // Which of the two the file means cannot be told: neither is taken.
        {"one action named twice in different letter case",
         {{"rotate_left", "Q"}, {"ROTATE_LEFT", "W"}},
         left,
         right,
         {K::NamedTwice, K::NamedTwice}},
        {"Tab", {{"rotate_left", "Tab"}}, left, right, {K::MovesFocus}},
        {"Shift+Tab", {{"rotate_left", "Shift+Tab"}}, left, right, {K::MovesFocus}},
        {"Return", {{"rotate_left", "Return"}}, left, right, {K::MovesFocus}},
        {"Enter", {{"rotate_left", "Enter"}}, left, right, {K::MovesFocus}},
        {"Space", {{"rotate_left", "Space"}}, left, right, {K::MovesFocus}},
        {"Space with Ctrl moves nothing", {{"rotate_left", "Ctrl+Space"}}, {key("Ctrl+Space")}, right, {}},
        {"two lines want one key",
         {{"rotate_left", "Q"}, {"rotate_right", "Q"}},
         {key("Q")},
         right,
         {K::KeyTaken}},
    };
    for (const Case& c : cases) {
        // A fresh map per case keeps one case's keys from carrying into the next.
        KeyMap map;
        const QList<KeyProblem> problems = map.apply(c.lines);
        EXPECT_EQ(map.keys(KeyAction::RotateLeft), c.rotateLeft) << c.name;
        EXPECT_EQ(map.keys(KeyAction::RotateRight), c.rotateRight) << c.name;
        QList<K> kinds;
        for (const KeyProblem& p : problems)
            kinds << p.kind;
        EXPECT_EQ(kinds, c.problems) << c.name;
        // Whatever the lines, no key is left doing two things.
        QSet<QKeySequence> seen;
        for (const KeyEntry& e : keyTable())
            for (const QKeySequence& k : map.keys(e.action)) {
                EXPECT_FALSE(seen.contains(k)) << c.name << ": " << k.toString().toStdString();
                seen.insert(k);
            }
    }
    KeyMap map;
    const QList<KeyProblem> taken = map.apply({{"rotate_left", "R"}});
    ASSERT_EQ(taken.size(), 1);
    // The problem names the action that already holds the key and gives the key as the line wrote
    // it.
    EXPECT_EQ(taken.first().other, QStringLiteral("rotate_right"));
    EXPECT_EQ(taken.first().value, QStringLiteral("R"));
}

TEST(KeyMap, PresetLines)
{
    using K = KeyProblem::Kind;
    // The presets are counted from 0, so preset3 is defaults[2].
    const auto defaults = KeyMap::defaultPresets();
    const struct
    {
        const char* what;
        Lines lines;
        QList<K> problems;
        Preset preset3; // what preset3 then holds
    } cases[] = {
        {"taken", {{"preset3", "80, -16"}}, {}, Preset{80, -16}},
        {"out of range", {{"preset3", "300, 0"}}, {K::BadPreset}, defaults[2]},
        {"one number", {{"preset3", "12"}}, {K::BadPreset}, defaults[2]},
        {"no such preset", {{"preset5", "1, 1"}}, {K::BadPreset}, defaults[2]},
        {"not a number", {{"preset3", "a, 0"}}, {K::BadPreset}, defaults[2]},
        // The magnitude of the smallest int is no int.
        {"the smallest int as contrast", {{"preset3", "-2147483648, 0"}}, {K::BadPreset}, defaults[2]},
        {"the smallest int as brightness", {{"preset3", "0, -2147483648"}}, {K::BadPreset}, defaults[2]},
        {"named twice in different letter case",
         {{"preset3", "10, 10"}, {"PRESET3", "20, 20"}},
         {K::NamedTwice, K::NamedTwice},
         defaults[2]},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KeyMap map;
        QList<K> kinds;
        for (const KeyProblem& p : map.applyPresets(c.lines)) {
            kinds << p.kind;
            // Every problem from applyPresets is flagged as being about a preset.
            EXPECT_TRUE(p.preset);
        }
        EXPECT_EQ(kinds, c.problems);
        EXPECT_EQ(map.preset(2), c.preset3);
        // Only the named preset may change; preset1 keeps its default in every case.
        EXPECT_EQ(map.preset(0), defaults[0]);
    }
}
