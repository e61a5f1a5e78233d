/*
 * Puts its own manager in place of the global ProtocolManager and restores the earlier one on
 * destruction, so nested captures must end in reverse order.
 */
#pragma once
// Collects the protocol entries reported while it lives.
#include "core/ProtocolUtils.h"

#include <QStringList>

class ProtocolCapture
{
public:
    ProtocolCapture() : FSaved(ProtocolManager)
    {
        // The handler holds this, so a copied capture would still report into the original;
        // copying is therefore deleted.
        FManager.SetOnSendProtocol([this](TProtocolManager*, std::unique_ptr<TProtocolClass> Entry) {
            Texts << Entry->Text;
            Types << Entry->ProtocolType;
        });
        ProtocolManager = &FManager;
    }
    ~ProtocolCapture() { ProtocolManager = FSaved; }
    ProtocolCapture(const ProtocolCapture&) = delete;
    ProtocolCapture& operator=(const ProtocolCapture&) = delete;

    QStringList Texts;
    QList<TProtocolType> Types;

private:
    TProtocolManager FManager;
    TProtocolManager* FSaved;
};
