#pragma once

#include <QIODevice>

namespace talma::test {

// Stands between a program and the device it writes to and fails on purpose, as a full disk
// does: once `budget` bytes have passed, the write that crosses the limit passes on only the
// bytes within it and fails, and so does every write after it. Reads pass through untouched.
class FailingDevice : public QIODevice
{
public:
    FailingDevice(QIODevice& inner, qint64 budget, QObject* parent = nullptr);

    qint64 passed() const { return m_passed; }
    bool failed() const { return m_failed; }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    QIODevice& m_inner;
    qint64 m_budget;
    qint64 m_passed = 0;
    bool m_failed = false;
};

} // namespace talma::test
