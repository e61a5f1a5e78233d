// The record-by-record reader over arbitrary bytes: every call gives one record
// or none, and the records it gives are those of the whole-file reader. That
// comparison reads the input twice, so it is made for the inputs whose first
// byte has bits 2 to 4 set (one in eight; the mutations reach it for any
// input); the whole-file reader has a target of its own.
#include "XdtFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > XdtFuzz::MaxInput)
        return 0;
    XdtFuzz::StartInput(data[0]);
    const QByteArray bytes = XdtFuzz::Bytes(data + 1, size - 1);
    const auto code = TCharCode(data[0] % 4);
    TBDTDatei stepwise;
    if (!stepwise.LoadBDTBytesEx(bytes, code))
        __builtin_trap();
    int calls = 0;
    while (TBDTSatz* satz = stepwise.GetBDTSatz()) {
        XdtFuzz::UseValues(*satz);
        if (++calls > stepwise.Lines->size())
            __builtin_trap();
    }
    if ((data[0] & 0x1C) != 0x1C)
        return 0;
    TBDTDatei whole;
    if (!whole.LoadBDTBytes(bytes, false, code) || whole.BDTSaetze()->Count() != stepwise.BDTSaetze()->Count())
        __builtin_trap();
    for (int s = 0; s < whole.BDTSaetze()->Count(); ++s)
        if (whole.BDTSaetze()->GetItem(s)->BDTFelder()->Count() !=
            stepwise.BDTSaetze()->GetItem(s)->BDTFelder()->Count())
            __builtin_trap();
    return 0;
}
