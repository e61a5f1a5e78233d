/*
 * Supplies the entity handling that adapters inherit by forwarding it to StrAdapterEntity, so that
 * an adapter has to implement only its identifier and the byte conversion.
 */
#include "core/StrAdapterBase.h"

#include "core/StrAdapterEntity.h"

// The base class keeps a UTF-8 copy for what(), fMessage the original text.
EStringAdapterException::EStringAdapterException(const QString& AMessage)
    : std::runtime_error(AMessage.toStdString()), fMessage(AMessage)
{
}

void TBaseStringAdapter::DecodeEntity(QString& ADestination, std::uint32_t ACode) const
{
    StrAdapterEntity::DecodeCode(ADestination, ACode, DefaultCharacter());
}

bool TBaseStringAdapter::DecodeEntity(QString& ADestination, QStringView ACodeData) const
{
    return StrAdapterEntity::DecodeName(ADestination, ACodeData);
}

QString TBaseStringAdapter::EncodeEntity(char16_t ACode, TSAEntityCoding AFormat) const
{
    return StrAdapterEntity::EncodeCode(ACode, AFormat);
}
