/*
 * Swaps the global manager for its own and copies type and text of each reported entry into a
 * list. The swap is undone on destruction, so nested recorders must go in reverse order of their
 * making.
 */
#include "tests/support/ProtocolRecorder.h"

#include <QStringList>

namespace TestSupport {

TProtocolRecorder::TProtocolRecorder() : FSaved(ProtocolManager)
{
    ProtocolManager = &FManager;
    // The service hook sees every type; each entry is queued before the call.
    FManager.SetOnServiceMessage([this](TProtocolManager* manager) {
        const TPostMessageItem* item = manager->PostMessageItems().Last();
        if (item && item->Entry)
            FEntries.push_back({item->Entry->ProtocolType, item->Entry->Text});
        // Emptied only after the entry was copied, so that Last finds the newly queued entry at
        // the next call.
        manager->PostMessageItems().Clear();
    });
}

TProtocolRecorder::~TProtocolRecorder()
{
    ProtocolManager = FSaved;
}

bool TProtocolRecorder::Has(TProtocolType Type, const QString& Prefix) const
{
    for (const TEntry& e : FEntries)
        if (e.Type == Type && e.Text.startsWith(Prefix))
            return true;
    return false;
}

QStringList TProtocolRecorder::Texts(TProtocolType Type) const
{
    QStringList texts;
    for (const TEntry& e : FEntries)
        if (e.Type == Type)
            texts << e.Text;
    return texts;
}

} // namespace TestSupport
