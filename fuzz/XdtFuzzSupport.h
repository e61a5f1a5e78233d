#pragma once
// Shared by the xDT fuzz targets: the fields read are put through the value
// conversions. The readers are fed through their in-memory entry points,
// which read the bytes as the file readers do once a file is read.
#include "core/ProtocolUtils.h"
#include "messaging/BDTUtils.h"

#include <cstddef>
#include <cstdint>

namespace XdtFuzz {

// Inputs above this size add nothing the smaller ones do not reach.
constexpr std::size_t MaxInput = 64 * 1024;

// Fields put through the value conversions per input. The conversions take a
// field's identifier and value alone, so a field further on reaches nothing
// that the mutations cannot put into one of the first ones; without a bound a
// long input spent most of its run converting the same few values again.
constexpr int ConvertedFields = 16;

// The conversions still to be run for the current input.
inline int& ConversionsLeft()
{
    static int left = 0;
    return left;
}

// Called first for every input. One input in eight (the top three bits of its
// first byte set) is read with a protocol that takes reports, so the texts
// made for damaged lines and values are fuzzed too; the others skip making
// them, as a reader does that has no protocol, which keeps the run fast.
inline void StartInput(std::uint8_t first)
{
    ConversionsLeft() = ConvertedFields;
    static TProtocolManager manager;
    static const bool dropping = [] {
        manager.SetOnSendProtocol([](TProtocolManager*, std::unique_ptr<TProtocolClass>) {});
        return true;
    }();
    ProtocolManager = dropping && (first & 0xE0) == 0xE0 ? &manager : nullptr;
}

// The input where libFuzzer put it, without a copy: it outlives the reading,
// and the readers keep nothing of it but copies of lines and values.
inline QByteArray Bytes(const std::uint8_t* data, std::size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
}

inline void UseValues(const TBDTSatz& satz)
{
    const TBDTFelder* felder = satz.BDTFelder();
    for (int f = 0; f < felder->Count(); ++f) {
        const TBDTFeld* feld = felder->GetItem(f);
        // Every value is checked against the reader's bound.
        if (feld->Wert().size() > TBDTDatei::MaxValueLength)
            __builtin_trap();
        if (ConversionsLeft() <= 0)
            continue;
        --ConversionsLeft();
        feld->GetAsDate();
        feld->GetAsTime();
        feld->GetAsGeschlecht();
        feld->DisplayString();
        BDTManager->FeldKennungToString(feld->Kennung());
        QByteArray plz, ort;
        BDTManager->SplitPLZOrt(feld->Wert(), plz, ort);
        BDTManager->BDTQuartalToDate(feld->Wert());
    }
    if (ConversionsLeft() <= 0)
        return;
    --ConversionsLeft();
    felder->DateFromKennungEx("3103");
    BDTManager->SatzArtToString(satz.Wert());
}

} // namespace XdtFuzz
