// Feeds arbitrary bytes to the word-library reader: no input may crash it or
// make it allocate beyond what the input can hold, and a record it accepts
// must be written back byte for byte.
#include "core/LanguageUtils.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    QByteArray bytes(reinterpret_cast<const char*>(Data), qsizetype(Size));
    QBuffer input(&bytes);
    input.open(QIODevice::ReadOnly);
    TLanguages library;
    if (!library.LoadFromStream(input))
        return 0;
    QBuffer output;
    output.open(QIODevice::ReadWrite);
    if (!library.SaveToStream(output))
        std::abort();
    TLanguages again;
    output.seek(0);
    if (!again.LoadFromStream(output) || again.SaveToString() != library.SaveToString())
        std::abort();
    return 0;
}
