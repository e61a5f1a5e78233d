#pragma once
// Shared by the xDT fuzz targets: the readers take files, so every input is
// written to one scratch file first; and every field read is put through the
// value conversions.
#include "messaging/BDTUtils.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace XdtFuzz {

// Inputs above this size add nothing the smaller ones do not reach.
constexpr std::size_t MaxInput = 64 * 1024;

inline QString WriteScratch(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir dir;
    const QString name = dir.path() + QStringLiteral("/input.bdt");
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        __builtin_trap();
    file.write(reinterpret_cast<const char*>(data), qint64(size));
    return name;
}

inline void UseValues(const TBDTSatz& satz)
{
    const TBDTFelder* felder = satz.BDTFelder();
    for (int f = 0; f < felder->Count(); ++f) {
        const TBDTFeld* feld = felder->GetItem(f);
        feld->GetAsDate();
        feld->GetAsTime();
        feld->GetAsGeschlecht();
        feld->DisplayString();
        BDTManager->FeldKennungToString(feld->Kennung());
        QByteArray plz, ort;
        BDTManager->SplitPLZOrt(feld->Wert(), plz, ort);
        BDTManager->BDTQuartalToDate(feld->Wert());
        if (feld->Wert().size() > TBDTDatei::MaxValueLength)
            __builtin_trap();
    }
    felder->DateFromKennungEx("3103");
    BDTManager->SatzArtToString(satz.Wert());
}

} // namespace XdtFuzz
