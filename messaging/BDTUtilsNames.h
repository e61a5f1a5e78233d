#pragma once
// The fixed tables of the xDT vocabulary behind TBDTManager (BDTUtils.h).
namespace BDTUtilsNames {

struct TFeldName
{
    int Kennung;
    const char* Name; // UTF-8
};

// An id range, both ends included.
struct TFeldBereich
{
    int Von;
    int Bis;
};

extern const TFeldName FeldNamen[];
extern const int FeldNamenCount;
extern const TFeldBereich NumerischeFelder[];
extern const int NumerischeFelderCount;
extern const TFeldBereich DatumsFelder[];
extern const int DatumsFelderCount;
extern const TFeldBereich FliesskommaFelder[];
extern const int FliesskommaFelderCount;

} // namespace BDTUtilsNames
