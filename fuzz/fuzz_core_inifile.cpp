// Feeds arbitrary text to the ini reader: it must never crash, and what it
// makes of the text must read back the same after being written out.
#include "core/MemIniFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(Data), qsizetype(Size));
    TMemIniFile ini{QString()};
    ini.SetText(text);
    TMemIniFile again{QString()};
    again.SetText(ini.Text());
    if (again.Text() != ini.Text())
        std::abort();
    // A value written through the interface reads back as one line.
    ini.WriteString(QStringLiteral("S"), QStringLiteral("K"), text);
    again.SetText(ini.Text());
    if (again.ReadString(QStringLiteral("S"), QStringLiteral("K"), QString()) !=
        ini.ReadString(QStringLiteral("S"), QStringLiteral("K"), QString()))
        std::abort();
    return 0;
}
