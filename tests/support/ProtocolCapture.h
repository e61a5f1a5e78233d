#pragma once
// Collects the protocol entries that the global protocol manager delivers for
// display while the capture lives (header only: the support library sits below
// the core layer).
#include "core/ProtocolUtils.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

class TProtocolCapture
{
public:
    struct TEntry
    {
        TProtocolType Type;
        QString Text;
    };

    TProtocolCapture()
    {
        EXPECT_NE(ProtocolManager, nullptr);
        if (!ProtocolManager)
            return;
        FOld = ProtocolManager->OnSendProtocol();
        ProtocolManager->SetOnSendProtocol([this](TProtocolManager*, std::unique_ptr<TProtocolClass> entry) {
            FEntries.push_back({entry->ProtocolType, entry->Text});
        });
    }
    ~TProtocolCapture()
    {
        if (ProtocolManager)
            ProtocolManager->SetOnSendProtocol(FOld);
    }
    TProtocolCapture(const TProtocolCapture&) = delete;
    TProtocolCapture& operator=(const TProtocolCapture&) = delete;

    const std::vector<TEntry>& Entries() const { return FEntries; }
    QStringList Texts() const
    {
        QStringList texts;
        for (const TEntry& entry : FEntries)
            texts.append(entry.Text);
        return texts;
    }
    // The texts of the entries of one type, oldest first.
    QStringList Texts(TProtocolType Type) const
    {
        QStringList texts;
        for (const TEntry& entry : FEntries)
            if (entry.Type == Type)
                texts.append(entry.Text);
        return texts;
    }
    void Clear() { FEntries.clear(); }

private:
    TProtocolManager::TOnSendProtocol FOld;
    std::vector<TEntry> FEntries;
};
