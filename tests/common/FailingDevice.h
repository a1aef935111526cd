#pragma once

#include <QIODevice>

namespace talma::test {

// Stands between a program and its real device and fails on purpose, as a full disk or a broken
// medium does: once `budget` bytes have passed in the failing direction, the write (or read) that
// crosses the limit passes on only the bytes within it and reports an error, and so does every
// one after it.
class FailingDevice : public QIODevice
{
public:
    enum class Fails { Writing, Reading, Both };

    FailingDevice(QIODevice& inner, qint64 budget, Fails fails = Fails::Writing, QObject* parent = nullptr);

    qint64 passed() const { return m_passed; }
    bool failed() const { return m_failed; }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    // How many of `wanted` bytes may pass in a failing direction; marks the failure.
    qint64 allowance(qint64 wanted);

    QIODevice& m_inner;
    qint64 m_budget;
    Fails m_fails;
    qint64 m_passed = 0;
    bool m_failed = false;
};

} // namespace talma::test
