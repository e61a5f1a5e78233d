#pragma once
// The one reporting channel of both programs: every part hands its typed
// protocol entries to the global ProtocolManager.
// (Provisional interface; the full manager replaces the implementation.)
#include <QByteArray>
#include <QString>
#include <cstdint>

enum TProtocolType : std::uint8_t {
    ptUnknown = 0,
    ptSocket = 1,
    ptInfo = 2,
    ptInfoDetail = 3,
    ptWarning = 4,
    ptError = 5,
    ptException = 6,
    ptDebug = 7,
    ptEmptyParam = 8,
    ptFirewall = 9,
};

class TProtocolManager
{
public:
    virtual ~TProtocolManager() = default;

    // aMessage is an 8-bit text in the system code page.
    void SendToMainThread(TProtocolType ProtocolType, const QByteArray& aMessage, bool WriteToLogger = true,
                          bool EgalObShutDown = false, int ProtocolClassID = 0, void* aOwner = nullptr,
                          bool DBError = false, double OwnTimeStamp = 0);
    // Unicode text, converted to the system code page first as every entry is.
    void SendToMainThread(TProtocolType ProtocolType, const QString& aMessage, bool WriteToLogger = true,
                          bool EgalObShutDown = false, int ProtocolClassID = 0, void* aOwner = nullptr,
                          bool DBError = false, double OwnTimeStamp = 0);
    // A literal of our own sources (UTF-8).
    void SendToMainThread(TProtocolType ProtocolType, const char* aMessage, bool WriteToLogger = true,
                          bool EgalObShutDown = false, int ProtocolClassID = 0, void* aOwner = nullptr,
                          bool DBError = false, double OwnTimeStamp = 0);
};

extern TProtocolManager* ProtocolManager;
