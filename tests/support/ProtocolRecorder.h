#pragma once
// Puts a fresh global protocol manager in place for a test and records every
// entry reported to it (all types, in order); the previous manager comes back
// when the recorder goes.
#include "core/ProtocolUtils.h"

#include <QString>
#include <vector>

namespace TestSupport {

class TProtocolRecorder
{
public:
    struct TEntry
    {
        TProtocolType Type;
        QString Text;
    };

    TProtocolRecorder();
    ~TProtocolRecorder();
    TProtocolRecorder(const TProtocolRecorder&) = delete;
    TProtocolRecorder& operator=(const TProtocolRecorder&) = delete;

    const std::vector<TEntry>& Entries() const { return FEntries; }
    void Clear() { FEntries.clear(); }
    // An entry of that type whose text begins with Prefix.
    bool Has(TProtocolType Type, const QString& Prefix) const;
    // The recorded texts of one type.
    QStringList Texts(TProtocolType Type) const;

private:
    TProtocolManager FManager;
    TProtocolManager* FSaved;
    std::vector<TEntry> FEntries;
};

} // namespace TestSupport
