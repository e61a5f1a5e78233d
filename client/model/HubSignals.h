#pragma once
// The one bridge from the event hubs to Qt signals. It takes each hub event
// the client listens to, once, and emits a typed signal; widgets connect to
// the signals, so a view that goes away takes its connections with it and two
// listeners never replace each other's callback. The events that answer a
// question (IsServiceConnected, MainformPosition, GetCursorPos,
// ServiceConnected) stay with whoever can answer them.
#include <QByteArray>
#include <QObject>
#include <QString>

class TBefundJob;
class TConnection;
class TMandant;
class TMyEventHandler;
class TPatient;
class TPerson;
class TReceiveJob;
class TSameEventHandler;
class TSendJob;
class TSocketMessage;
class TTCPClient;
class TTeilnehmer;
class TUser;

// Signal names are ASCII: the meta-object compiler takes no umlauts.
class THubSignals : public QObject
{
    Q_OBJECT

public:
    // Takes the events of both hubs; either may be null.
    THubSignals(TMyEventHandler* MyHub, TSameEventHandler* SameHub, QObject* Parent = nullptr);
    // Gives the events back: a hub that outlives the bridge calls nothing.
    ~THubSignals() override;

signals:
    // Rows the operator changed or deleted (views and editors raise these).
    void MandantUpdated(void* Sender, TMandant* Mandant, bool Delete);
    void ReceiverMandantUpdated(void* Sender, TMandant* Mandant, bool Delete);
    void MandantAdded(void* Sender, TMandant* Mandant);
    void MandantenAuftragsnummerUpdated(void* Sender, TMandant* Mandant);
    void UserUpdated(void* Sender, TUser* User, bool Delete);
    void UserAdded(void* Sender, TUser* User);
    void PatientUpdated(void* Sender, TPatient* Patient, bool Delete);
    void ReceiverPatientUpdated(void* Sender, TPatient* Patient, bool Delete);
    void SendJobUpdated(void* Sender, TSendJob* SendJob, bool Delete);
    void ReceiveJobUpdated(void* Sender, TReceiveJob* ReceiveJob, bool Delete);
    void BefundJobUpdated(void* Sender, TBefundJob* BefundJob, bool Delete);
    void ReceiverBefundJobUpdated(void* Sender, TBefundJob* BefundJob, bool Delete);
    void TeilnehmerUpdated(void* Sender, TTeilnehmer* Teilnehmer, bool Delete);
    void PersonUpdated(void* Sender, TTeilnehmer* Teilnehmer, TPerson* Person, bool Delete);
    void ConnectionUpdated(void* Sender, TConnection* Connection, bool Delete);
    void OptionsUpdated(void* Sender, bool ChangeWatchManager);
    void ServiceOptionsUpdated(void* Sender);

    // Requests of views and editors.
    void EditPatientRequested(void* Sender, TPatient* Patient);
    void EditSendJobRequested(void* Sender, TSendJob* SendJob);
    void EditTeilnehmerRequested(void* Sender, TTeilnehmer* Teilnehmer);
    void VersandAngestossenRequested(void* Sender, TSendJob* SendJob);
    void SendJobActionRequested(void* Sender, TSendJob* SendJob, int NewVersandStatus);
    void BefundeManuellAbfragenRequested(void* Sender, TTeilnehmer* Teilnehmer, TSendJob* SendJob);
    void VerbindungstestRequested(void* Sender, TTeilnehmer* Teilnehmer);
    void DisconnectClientRequested(void* Sender, TTCPClient* TCPClient);
    void RestartServiceRequested();
    void GetServiceOptionsRequested(void* Sender);
    void TakeServiceOptionsRequested(void* Sender);
    void GetServiceValuesRequested(void* Sender);
    void GetClientListRequested();
    void GetTagesProtokollRequested();
    void ChangeOptionsRequested(void* Sender);
    void UpdateMainBarRequested(void* Sender);
    void UpdateMainViewRequested(void* Sender);
    void MainFormSetFocusRequested(void* Sender);
    void AufNeueUpdatesPruefenRequested(void* Sender);
    void CheckOnlineUpdateNowRequested();
    void InfoRestartAppRequested(void* Sender);
    void ShutDownRequested(void* Sender);
    void ShellExecuteRequested(const QString& FileName, const QString& Parameter);
    // The operator typed a new service password (its hash) while logged in:
    // the site's password, changed only once the operator agreed.
    void ServicePasswordChangeRequested(const QByteArray& Hash);

    // What the service connector reports.
    void TablesLoaded();
    void ServiceConnectionStateChanged();
    void ReceiveManagerConnectedChanged(bool Connected);
    void ServiceOptionsLoaded();
    void ServiceValuesLoaded();
    void ClientListLoaded();
    void TagesProtokollLoaded();
    void MandantBroadcast(TSocketMessage* SocketMessage);
    void UserBroadcast(TSocketMessage* SocketMessage);
    // Progress of a long message on the service link or a partner link.
    void ReadBytesStarted(quint32 Size);
    void ReadBytesProgressed(quint32 Position);
    void ReadBytesEnded();

    // What a partner link reports.
    void LaborauftragAcknowledged(TSocketMessage* SocketMessage);
    void BefundCorrupt(TSocketMessage* SocketMessage);
    void BefundImported(TSocketMessage* SocketMessage);
    void VerbindungstestDone(TTeilnehmer* Teilnehmer, bool Ok);
    void NewReceiveJob(TReceiveJob* ReceiveJob);
    void WartenShown(const QString& Text);
    void MessageShown(const QByteArray& Info);

private:
    void Take();
    template <class Hub> void TakeReadBytes(Hub& H);
    void GiveBack();

    TMyEventHandler* FMyHub;
    TSameEventHandler* FSameHub;
};
