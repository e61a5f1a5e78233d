#pragma once
// Gives a test a fresh global protocol manager and puts back the one before.
// With no receiver set, shown entries stay in its protocol list, where the
// test reads them.
#include "core/ProtocolUtils.h"

#include <QStringList>

namespace TestSupport {

class ScopedProtocolManager
{
public:
    ScopedProtocolManager() : FSaved(ProtocolManager) { ProtocolManager = &FManager; }
    ~ScopedProtocolManager() { ProtocolManager = FSaved; }
    ScopedProtocolManager(const ScopedProtocolManager&) = delete;
    ScopedProtocolManager& operator=(const ScopedProtocolManager&) = delete;

    // The texts of the entries of one type filed so far, oldest first.
    QStringList Texts(TProtocolType Type) const
    {
        QStringList texts;
        for (int i = 0; i < FManager.ProtocolItems().Count(); ++i)
            if (FManager.ProtocolItems().Item(i)->ProtocolType == Type)
                texts << FManager.ProtocolItems().Item(i)->Text;
        return texts;
    }
    int Count() const { return FManager.ProtocolItems().Count(); }
    void Clear() { FManager.ProtocolItems().Clear(); }

private:
    TProtocolManager FManager;
    TProtocolManager* FSaved;
};

} // namespace TestSupport
