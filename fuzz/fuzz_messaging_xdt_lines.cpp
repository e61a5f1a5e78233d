// The line-by-line reader over arbitrary bytes: it holds one record at a time
// and ends when the file does.
#include "XdtFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > XdtFuzz::MaxInput)
        return 0;
    XdtFuzz::StartInput(data[0]);
    TBDTDatei datei;
    if (!datei.OpenBDTBytesDOS(XdtFuzz::Bytes(data + 1, size - 1), TCharCode(data[0] % 4)))
        __builtin_trap();
    std::size_t calls = 0;
    while (TBDTSatz* satz = datei.GetBDTSatzDOS()) {
        if (datei.BDTSaetze()->Count() != 1 || ++calls > size)
            __builtin_trap();
        XdtFuzz::UseValues(*satz);
    }
    datei.CloseBDTFileDOS();
    return 0;
}
