#include "tests/support/TestSupport.h"

namespace TestSupport {

QByteArray Hex(const char* text)
{
    QByteArray compact(text);
    compact.replace(' ', QByteArray());
    compact.replace('\n', QByteArray());
    return QByteArray::fromHex(compact);
}

QString ToHex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

} // namespace TestSupport
