// The whole-file reader over arbitrary bytes (first byte: header only or not,
// the character set to start with, and whether to write and read back).
// Reading never crashes; what the writer accepts reads back to the same
// records.
#include "XdtFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > XdtFuzz::MaxInput)
        return 0;
    XdtFuzz::StartInput(data[0]);
    const bool onlyHeader = data[0] & 1;
    const auto code = TCharCode((data[0] >> 1) % 4);
    TBDTDatei datei;
    if (!datei.LoadBDTBytes(XdtFuzz::Bytes(data + 1, size - 1), onlyHeader, code))
        __builtin_trap();
    bool switchesSet = false;
    for (int s = 0; s < datei.BDTSaetze()->Count(); ++s) {
        const TBDTSatz* satz = datei.BDTSaetze()->GetItem(s);
        XdtFuzz::UseValues(*satz);
        for (int f = 0; f < satz->BDTFelder()->Count(); ++f)
            switchesSet |= satz->BDTFelder()->GetItem(f)->Kennung() == "9106";
    }
    datei.AnzahlBSNRs();
    int mehrfache = 0;
    datei.AnzahlPatienten(mehrfache);

    // The round trip reads the input's records a second time: made for half
    // of the inputs, which the mutations reach from any other.
    if (!(data[0] & 0x08))
        return 0;
    const QByteArray written = datei.SaveBDTToString(ccAutoDetect);
    if (written.isEmpty() || switchesSet)
        return 0;
    // Written without conversion and read back without one: the same records.
    TBDTDatei back;
    if (!back.LoadBDTBytes(written, false, ccAutoDetect) ||
        back.BDTSaetze()->Count() != datei.BDTSaetze()->Count())
        __builtin_trap();
    for (int s = 0; s < back.BDTSaetze()->Count(); ++s) {
        const TBDTSatz* a = datei.BDTSaetze()->GetItem(s);
        const TBDTSatz* b = back.BDTSaetze()->GetItem(s);
        if (a->Wert() != b->Wert() || a->BDTFelder()->Count() != b->BDTFelder()->Count())
            __builtin_trap();
        for (int f = 0; f < a->BDTFelder()->Count(); ++f)
            if (a->BDTFelder()->GetItem(f)->Kennung() != b->BDTFelder()->GetItem(f)->Kennung() ||
                a->BDTFelder()->GetItem(f)->Wert() != b->BDTFelder()->GetItem(f)->Wert())
                __builtin_trap();
    }
    return 0;
}
