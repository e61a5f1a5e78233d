#pragma once
// Collects the protocol entries that the global protocol manager delivers for
// display while the capture lives (header only: the support library sits below
// the core layer). Repeats counted before it, or before a Clear, are written
// first, so that none of them lands in it, and the next entry of every kind
// is written at once.
#include "core/ProtocolUtils.h"

#include <QRegularExpression>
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
        ProtocolManager->FlushRepeats();
        FOld = ProtocolManager->OnSendProtocol();
        ProtocolManager->SetOnSendProtocol([this](TProtocolManager*, std::unique_ptr<TProtocolClass> entry) {
            FEntries.push_back({entry->ProtocolType, entry->Text});
        });
    }
    ~TProtocolCapture()
    {
        if (!ProtocolManager)
            return;
        ProtocolManager->FlushRepeats();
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
    void Clear()
    {
        if (ProtocolManager)
            ProtocolManager->FlushRepeats();
        FEntries.clear();
    }
    // How many events a line stands for: N for a count of repeats ("... und
    // N weitere"), else 1.
    static int Events(const QString& Text)
    {
        static const QRegularExpression count(QStringLiteral(" und (\\d+) weitere$"));
        const QRegularExpressionMatch match = count.match(Text);
        return match.hasMatch() ? match.captured(1).toInt() : 1;
    }
    // How often an entry of the type that contains Entry was reported, where
    // a repeat is written once and then counted ("... und N weitere"); Lines
    // gets the number of lines that say it.
    int Counted(TProtocolType Type, const QString& Entry, int* Lines = nullptr) const
    {
        int counted = 0;
        int lines = 0;
        for (const QString& text : Texts(Type)) {
            if (!text.contains(Entry))
                continue;
            ++lines;
            counted += Events(text);
        }
        if (Lines)
            *Lines = lines;
        return counted;
    }

private:
    TProtocolManager::TOnSendProtocol FOld;
    std::vector<TEntry> FEntries;
};
