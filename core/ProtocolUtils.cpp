#include "core/ProtocolUtils.h"

#include "platform/CodePage.h"

TProtocolManager* ProtocolManager = nullptr;

void TProtocolManager::SendToMainThread(TProtocolType, const QByteArray&, bool, bool, int, void*, bool, double)
{
}

void TProtocolManager::SendToMainThread(TProtocolType ProtocolType, const QString& aMessage, bool WriteToLogger,
                                        bool EgalObShutDown, int ProtocolClassID, void* aOwner, bool DBError,
                                        double OwnTimeStamp)
{
    SendToMainThread(ProtocolType, CodePage::UnicodeToAnsi(aMessage), WriteToLogger, EgalObShutDown,
                     ProtocolClassID, aOwner, DBError, OwnTimeStamp);
}

void TProtocolManager::SendToMainThread(TProtocolType ProtocolType, const char* aMessage, bool WriteToLogger,
                                        bool EgalObShutDown, int ProtocolClassID, void* aOwner, bool DBError,
                                        double OwnTimeStamp)
{
    SendToMainThread(ProtocolType, QString::fromUtf8(aMessage), WriteToLogger, EgalObShutDown, ProtocolClassID,
                     aOwner, DBError, OwnTimeStamp);
}
