// Statement text is scanned for ":N" parameters outside quotes and comments; any text must scan,
// and every name found is a run of digits.

#include "data/Connection.h"
#include "data/Query.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {
talma::Connection* connection = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    connection = new talma::Connection;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    talma::Query query(*connection, QStringLiteral("FuzzQuery"));
    query.setLines({QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size))});
    const QStringList order = query.parameterOrder();
    for (const QString& name : order) {
        if (name.isEmpty() || !std::all_of(name.begin(), name.end(), [](QChar c) { return c.isDigit(); }))
            __builtin_trap();
    }
    return 0;
}
