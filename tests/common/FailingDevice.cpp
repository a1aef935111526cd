#include "common/FailingDevice.h"

namespace talma::test {

FailingDevice::FailingDevice(QIODevice& inner, qint64 budget, Fails fails, QObject* parent)
    : QIODevice(parent), m_inner(inner), m_budget(budget), m_fails(fails)
{
    // Unbuffered: every call reaches the inner device at once, so the failure lands where it is meant to.
    open(inner.openMode() | QIODevice::Unbuffered);
}

qint64 FailingDevice::allowance(qint64 wanted)
{
    const qint64 left = qMax<qint64>(0, m_budget - m_passed);
    if (wanted > left) {
        m_failed = true;
        setErrorString(QStringLiteral("No space left on device"));
    }
    return qMin(wanted, left);
}

qint64 FailingDevice::writeData(const char* data, qint64 maxSize)
{
    if (m_fails == Fails::Reading)
        return m_inner.write(data, maxSize);
    if (m_failed)
        return -1;
    const qint64 n = allowance(maxSize);
    const qint64 written = n > 0 ? m_inner.write(data, n) : 0;
    if (written < 0)
        return -1;
    m_passed += written;
    return m_failed ? -1 : written;
}

qint64 FailingDevice::readData(char* data, qint64 maxSize)
{
    if (m_fails == Fails::Writing)
        return m_inner.read(data, maxSize);
    if (m_failed)
        return -1;
    const qint64 n = allowance(maxSize);
    const qint64 got = n > 0 ? m_inner.read(data, n) : 0;
    if (got < 0)
        return -1;
    m_passed += got;
    // Bytes within the budget still arrive; the next read reports the failure.
    return got > 0 ? got : (m_failed ? -1 : 0);
}

} // namespace talma::test
