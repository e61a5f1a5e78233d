// The reader of loose "id value" lines (the practice software's TMP files) over
// arbitrary bytes: one record "6100" holding one field per line.
#include "XdtFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > XdtFuzz::MaxInput)
        return 0;
    XdtFuzz::StartInput(data[0]);
    TBDTDatei datei;
    if (!datei.LoadBDTBytesOhneSätze(XdtFuzz::Bytes(data + 1, size - 1), TCharCode(data[0] % 4)))
        __builtin_trap();
    if (datei.BDTSaetze()->Count() > 1)
        __builtin_trap();
    if (datei.BDTSaetze()->Count() == 1)
        XdtFuzz::UseValues(*datei.BDTSaetze()->GetItem(0));
    return 0;
}
