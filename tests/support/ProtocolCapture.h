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
    // How often an entry of the type that contains Entry was reported, where
    // a repeat is written once and then counted ("... und N weitere"); Lines
    // gets the number of lines that say it.
    int Counted(TProtocolType Type, const QString& Entry, int* Lines = nullptr) const
    {
        int counted = 0;
        int lines = 0;
        for (const QString& text : Texts(Type)) {
            const qsizetype at = text.indexOf(Entry);
            if (at < 0)
                continue;
            ++lines;
            const QString rest = text.mid(at + Entry.size());
            counted += rest.isEmpty() ? 1 : rest.section(QLatin1Char(' '), 2, 2).toInt();
        }
        if (Lines)
            *Lines = lines;
        return counted;
    }

private:
    TProtocolManager::TOnSendProtocol FOld;
    std::vector<TEntry> FEntries;
};
