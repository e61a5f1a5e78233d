#include "core/StrAdapterEntity.h"

namespace StrAdapterEntity {

void DecodeCode(QString& ADestination, std::uint32_t ACode, QChar ADefaultCharacter)
{
    if (ACode == 0)
        return;
    if (ACode <= 0xFFFF) {
        ADestination.append(QChar(char16_t(ACode)));
        return;
    }
    if (ACode <= 0x10FFFF) {
        const char32_t c = ACode;
        ADestination.append(QChar(QChar::highSurrogate(c)));
        ADestination.append(QChar(QChar::lowSurrogate(c)));
        return;
    }
    ADestination.append(ADefaultCharacter);
}

bool DecodeName(QString& ADestination, QStringView AName)
{
    for (const TEntityEntry& e : NamedEntities) {
        if (AName == QStringView(e.Name)) {
            ADestination.append(QChar(char16_t(e.Unicode)));
            return true;
        }
    }
    return false;
}

QString EncodeCode(char16_t ACode, TSAEntityCoding AFormat)
{
    switch (AFormat) {
    case saecNamed:
        for (const TEntityEntry& e : NamedEntities)
            if (e.Unicode == ACode)
                return QLatin1Char('&') + QString::fromUtf16(e.Name) + QLatin1Char(';');
        if (ACode >= 160)
            return QStringLiteral("&#%1;").arg(unsigned(ACode));
        return {};
    case saecDecimal:
        return QStringLiteral("&#%1;").arg(unsigned(ACode));
    case saecHexadecimal:
        return QStringLiteral("&#x%1;").arg(QString::number(unsigned(ACode), 16).toUpper());
    case saecDisabled:
        break;
    }
    return {};
}

} // namespace StrAdapterEntity
