#include "common/FailingDevice.h"

namespace talma::test {

FailingDevice::FailingDevice(QIODevice& inner, qint64 budget, QObject* parent)
    : QIODevice(parent), m_inner(inner), m_budget(budget)
{
    // Unbuffered: every write reaches the inner device at once, so the failure lands where it is
    // meant to.
    open(inner.openMode() | QIODevice::Unbuffered);
}

qint64 FailingDevice::readData(char* data, qint64 maxSize)
{
    return m_inner.read(data, maxSize);
}

qint64 FailingDevice::writeData(const char* data, qint64 maxSize)
{
    if (m_failed)
        return -1;
    const qint64 room = qMax<qint64>(0, m_budget - m_passed);
    const qint64 n = qMin(maxSize, room);
    const qint64 written = n > 0 ? m_inner.write(data, n) : 0;
    if (written < 0)
        return -1;
    m_passed += written;
    if (written == maxSize)
        return written;
    m_failed = true;
    setErrorString(QStringLiteral("No space left on device"));
    return -1;
}

} // namespace talma::test
