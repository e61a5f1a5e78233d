#pragma once
// The adapter with the empty identifier: bytes in the system's ANSI code page.
#include "core/StrAdapterBase.h"

class TDefaultAdapter : public TBaseStringAdapter
{
public:
    using TBaseStringAdapter::TBaseStringAdapter;

    static QString EncodingIDOf() { return QString(); }
    QString EncodingID() const override { return EncodingIDOf(); }
    QString Decode(const QByteArray& ACodedString) const override;
    QByteArray Encode(const QString& AText) const override;
};
