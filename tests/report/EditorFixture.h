#pragma once

#include "common/Stack.h"

#include <QList>
#include <QString>

#include <ostream>

// Readable failure messages for text.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace talma::test {

// The editor tests' shared stack.
class EditorStack : public StackFixture
{
public:
    EditorStack();
    static EditorStack& get() { return sharedStack<EditorStack>(); }

    // Empties every table the editor reads or writes and closes every slot.
    void reset();
    // A study of `images` image rows; `extra` is "column = value" SQL pieces for every row.
    void addStudy(const QString& patientId, const QString& dos, const QString& exam, int images = 1,
                  const QString& extra = {});
    // One column of every row of the study, in id order, joined by "|".
    QString column(const QString& column, const QString& patientId) const;

private:
    int m_nextId = 1;
};

} // namespace talma::test
