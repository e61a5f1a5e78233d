#pragma once
// The client's parts, made in one place: the tables, options and service
// connector of the practice data, and the bridge from the hubs to signals.
// Views and editors are handed TClientParts and reach for no global.
#include <memory>

class TBefundJobs;
class TConnections;
class THubSignals;
class TMandanten;
class TModalQuestions;
class TOptions;
class TPatient;
class TPatienten;
class TReceiveJobs;
class TSendJobs;
class TServiceConnector;
class TServiceOptions;
class TServiceValues;
class TTCPClients;
class TTagesProtokoll;
class TTeilnehmers;

struct TClientParts
{
    TMandanten* Mandanten = nullptr;
    TMandanten* ReceiverMandanten = nullptr;
    TTeilnehmers* Teilnehmers = nullptr;
    TPatienten* Patienten = nullptr;
    TPatienten* ReceiverPatienten = nullptr;
    TSendJobs* SendJobs = nullptr;
    TReceiveJobs* ReceiveJobs = nullptr;
    TBefundJobs* BefundJobs = nullptr;
    TBefundJobs* ReceiverBefundJobs = nullptr;
    TConnections* Connections = nullptr;
    TTCPClients* TCPClients = nullptr;
    TTagesProtokoll* TagesProtokoll = nullptr;
    TServiceValues* ServiceValues = nullptr;
    TServiceOptions* ServiceOptions = nullptr;
    TOptions* Options = nullptr;
    TServiceConnector* Connector = nullptr;
    THubSignals* Hubs = nullptr;
    // Every modal question of views and editors goes here; the main window
    // sets the dialogs, a test its scripted answers.
    TModalQuestions* Questions = nullptr;
    // The patient of the practice software's last file (in no table).
    TPatient* BDTPatient = nullptr;
};

// Creates the practice data of the client (after the base managers) and the
// bridge; the destructor frees them in reverse order. One at a time.
class TClientStartUp
{
public:
    TClientStartUp();
    ~TClientStartUp();
    TClientStartUp(const TClientStartUp&) = delete;
    TClientStartUp& operator=(const TClientStartUp&) = delete;

    const TClientParts& Parts() const { return FParts; }
    // Not owned; must outlive every view and editor.
    void SetQuestions(TModalQuestions* Questions) { FParts.Questions = Questions; }

private:
    std::unique_ptr<THubSignals> FHubs;
    TClientParts FParts;
};
