#pragma once
// UTF-8 as the system's documents use it: every 16-bit unit is encoded on its
// own (a character beyond U+FFFF becomes two three-byte sequences), and a
// four-byte sequence decodes to the default character.
#include "core/StrAdapterBase.h"

class TUTF_8Adapter : public TBaseStringAdapter
{
public:
    using TBaseStringAdapter::TBaseStringAdapter;

    static QString EncodingIDOf() { return QStringLiteral("UTF-8"); }
    QString EncodingID() const override { return EncodingIDOf(); }
    QString Decode(const QByteArray& ACodedString) const override;
    QByteArray Encode(const QString& AText) const override;
};
