#pragma once
// Two installations of the service as processes of their own on loopback, a
// practice and a laboratory, set up through the client protocol as an
// operator's client would. The transfer tests and the client tests start them
// the same way.
#include "core/CryptUtils.h"
#include "core/MemIniFile.h"
#include "core/SecurityUtils.h"
#include "messaging/BefundJobsTblUtils.h"
#include "messaging/ConnectionsTblUtils.h"
#include "messaging/Defines.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "messaging/ServiceOptionsUtils.h"
#include "messaging/TeilnehmerTblUtils.h"

#include "tests/support/TestSupport.h"
#include "tests/support/service/ServiceInstallation.h"
#include "tests/support/service/ServiceTestSupport.h"

#include <QDir>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace ServiceTestSupport {

using TestSupport::WaitUntil;

// Every timer of both services runs 20 times faster: the send pass every
// 500 ms, the result poll every 1.1 s.
constexpr int TimerDivisor = 20;
constexpr int LongWait = TestSupport::PatientMs;

// A site's TLS set as the set-up script makes it.
inline TestSupport::TTestPki ScriptMadePki()
{
    TestSupport::TTestPki pki;
    QTemporaryDir folder;
    QProcess script;
    script.start(QStringLiteral("bash"),
                 {QStringLiteral(QUORVEX_SOURCE_DIR "/scripts/make-tls-set.sh"), folder.path()});
    EXPECT_TRUE(script.waitForFinished(TestSupport::PatientMs));
    EXPECT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
    const auto read = [&](const char* Name) {
        return TestSupport::ReadFile(folder.path() + QLatin1Char('/') + QLatin1String(Name));
    };
    pki.CaCertificate = QSslCertificate(read("cacert.pem"));
    pki.ServerCertificate = QSslCertificate(read("01cert.pem"));
    pki.ServerKey = QSslKey(read("01key.pem"), QSsl::Rsa);
    EXPECT_FALSE(pki.CaCertificate.isNull());
    EXPECT_FALSE(pki.ServerKey.isNull());
    return pki;
}

// One site: an installation with its TLS files, its ini file with ports of
// its own, and its running process.
class TSite
{
public:
    // Trusted, when given, is the partner site's set: its authority is added
    // to this site's cacert.pem, as the README says.
    explicit TSite(const TestSupport::TTestPki& Pki, int Divisor = TimerDivisor,
                   const TestSupport::TTestPki* Trusted = nullptr)
        : FPki(Pki)
    {
        ServiceTestSupport::WriteTlsFiles(Pki, Installation.Program());
        if (Trusted) {
            EXPECT_TRUE(TestSupport::WriteFile(Installation.ProgramFile(QStringLiteral("cacert.pem")),
                                               Pki.CaCertificate.toPem() + Trusted->CaCertificate.toPem()));
        }
        Installation.TimerDivisor = Divisor;
        TMemIniFile ini(Installation.ProgramFile(QStringLiteral("QuorvexSrv.ini")));
        ini.WriteString(QStringLiteral("ServiceSocket"), QStringLiteral("IP"), QStringLiteral("127.0.0.1"));
        ini.WriteString(QStringLiteral("ServiceSocket"), QStringLiteral("Port"), QString::number(ClientPort));
        ini.WriteString(QStringLiteral("WebSocket"), QStringLiteral("IP"), QStringLiteral("127.0.0.1"));
        ini.WriteString(QStringLiteral("WebSocket"), QStringLiteral("Port"), QString::number(PartnerPort));
        EXPECT_TRUE(ini.UpdateFile());
    }

    ~TSite()
    {
        FClient.reset();
        if (FProcess && FProcess->state() != QProcess::NotRunning) {
            FProcess->kill();
            FProcess->waitForFinished(TestSupport::PatientMs);
        }
    }

    // Starts the process and logs a client in once the client server listens,
    // with the service's password (a site whose password was changed).
    bool Start(const QByteArray& PasswordHash = OptionsDefaults::DefaultPasswordHash())
    {
        FClient.reset();
        FProcess = std::make_unique<QProcess>();
        Installation.Start(*FProcess);
        // A service that ended (its port taken, say) is not waited for.
        bool ended = false;
        const bool done = WaitUntil(
            [this, &PasswordHash, &ended] {
                if (FProcess->state() == QProcess::NotRunning) {
                    ended = true;
                    return true;
                }
                auto client = std::make_unique<TScriptedClient>(FPki);
                client->Properties = ClientProperties;
                if (!client->Connect(ClientPort) || !client->LoginAndOk(PasswordHash))
                    return false;
                FClient = std::move(client);
                return true;
            },
            LongWait);
        return done && !ended;
    }

    void Kill()
    {
        FClient.reset();
        ::kill(pid_t(FProcess->processId()), SIGKILL);
        EXPECT_TRUE(FProcess->waitForFinished(TestSupport::PatientMs));
    }

    void Stop()
    {
        FClient.reset();
        ServiceTestSupport::Stop(*FProcess);
    }

    TScriptedClient& Client() { return *FClient; }
    // What the client logged in by Start tells the service of itself.
    ServiceTestSupport::TPeerProperties ClientProperties;
    qint64 ProcessId() const { return FProcess ? FProcess->processId() : 0; }

    // The answer to a request, or nullptr.
    TSocketMessage* Ask(TMessageCommand Command, TMessageCommand Answer, const QByteArray& P1 = {})
    {
        const int before = FClient->CountOf(Answer);
        FClient->Send(MessageTypeServiceCommand, Command, P1);
        return FClient->WaitFor(Answer, before + 1, LongWait) ? FClient->Last(Answer) : nullptr;
    }

    // The service's table of that name as a client loads it.
    template <class Table> bool Load(const char* Name, Table& Into)
    {
        TSocketMessage* answer = Ask(msGetTableData, msTakeTableData, Name);
        return answer && Into.LoadFromString(answer->Data);
    }

    // The operator's change of a job's send state, as the client sends it:
    // the row with the new state's number in Parameter2.
    void SendJobAction(TSendJob& Job, TVersandStatus NewVersandStatus, TScriptedClient* From = nullptr)
    {
        TScriptedClient& client = From ? *From : *FClient;
        auto message = client.Message(MessageTypeServiceCommand, msTakeUpdateSendJob, Job.ID(),
                                      Job.SaveToString(), UpdateActionChange);
        message->Parameter2 = QByteArray::number(int(NewVersandStatus));
        client.Send(*message);
    }

    bool LoadOptions(TServiceOptions& Options)
    {
        TSocketMessage* answer = Ask(msGetServiceOptions, msTakeServiceOptions);
        return answer && Options.LoadFromString(answer->Data);
    }

    void SaveOptions(TServiceOptions& Options)
    {
        FClient->Send(MessageTypeServiceCommand, msTakeServiceOptions, {}, Options.SaveToString());
    }

    // A row sent as the client sends a change.
    template <class Row> void Update(TMessageCommand Command, Row& R)
    {
        FClient->Send(MessageTypeServiceCommand, Command, R.ID(), R.SaveToString(), UpdateActionChange);
    }

    TInstallation Installation;
    const quint16 ClientPort = FreePort();
    const quint16 PartnerPort = FreePort();

private:
    const TestSupport::TTestPki& FPki;
    std::unique_ptr<QProcess> FProcess;
    std::unique_ptr<TScriptedClient> FClient;
};

// A practice and a laboratory, each a running service with a client logged
// in: the laboratory takes partner connections and files orders for its
// information system, the practice knows the laboratory as participant and has
// a practice, a doctor and a patient.
class TPracticeAndLab
{
public:
    TPracticeAndLab() = default;
    // The practice's timers run PracticeDivisor times faster instead: with 1,
    // its idle partner link stays open for the whole idle limit.
    explicit TPracticeAndLab(int PracticeDivisor) : Practice{Pki, PracticeDivisor, &LabPki} {}

    // Starts both and configures them; call from a test's SetUp.
    void StartPracticeAndLab()
    {
        ASSERT_TRUE(KIS.isValid() && Ablage.isValid());
        ASSERT_TRUE(QDir().mkpath(ZumKIS()) && QDir().mkpath(VomKIS()));
        ASSERT_TRUE(Lab.Start());
        ASSERT_TRUE(Practice.Start());
        ConfigureLab();
        ConfigurePractice();
    }

    QString ZumKIS() const { return KIS.path() + QStringLiteral("/zum"); }
    QString VomKIS() const { return KIS.path() + QStringLiteral("/vom"); }
    QString LDTFolder() const { return Ablage.path() + QStringLiteral("/ldt"); }
    QString PDFFolder() const { return Ablage.path() + QStringLiteral("/pdf"); }

    // The laboratory takes partner connections and hands orders to its
    // information system.
    void ConfigureLab()
    {
        TServiceOptions options;
        ASSERT_TRUE(Lab.LoadOptions(options));
        options.SetEingehendeVerbindungenActive(true);
        options.SetPfadZumKIS(ZumKIS());
        options.SetPfadVomKIS(VomKIS());
        // Partners log in only after the operator set the incoming password:
        // stored, like the participant's copy, encrypted under the login key.
        ASSERT_TRUE(CryptUtils::EncryptAES128String(TSecurityManager::CreateIndyHash("Labor-Passwort"),
                                                    Defines::PasswordKey, LabPassword));
        options.SetEingehendeVerbindungenPasswort(LabPassword);
        Lab.SaveOptions(options);
        LabKey = options.MeinSchlüssel().toLatin1();
        // The tests below kill the laboratory: its settings must be on disk
        // first (the service saves changed tables every 30 s, here 1.5 s).
        const QString saved = Lab.Installation.Database(QStringLiteral("ServiceOptions.bin"));
        const QByteArray path(reinterpret_cast<const char*>(ZumKIS().utf16()), ZumKIS().size() * 2);
        ASSERT_TRUE(WaitUntil([&] { return TestSupport::ReadFile(saved).contains(path); }, LongWait));
        ASSERT_TRUE(WaitUntil([this] { return PartnerServerListens(); }, LongWait));
    }

    bool PartnerServerListens()
    {
        TScriptedClient probe(LabPki);
        return probe.Connect(Lab.PartnerPort);
    }

    // The practice knows the laboratory as participant, has a practice with a
    // doctor and a patient, and files fetched results in folders of its own.
    void ConfigurePractice()
    {
        TServiceOptions options;
        ASSERT_TRUE(Practice.LoadOptions(options));
        options.SetLDTAblageFolder(LDTFolder());
        options.SetPDFAblageFolder(PDFFolder());
        Practice.SaveOptions(options);

        TTeilnehmers teilnehmers;
        TTeilnehmer* lab = teilnehmers.Add();
        lab->SetInstitution("Labor am See");
        lab->SetIP("127.0.0.1");
        lab->SetPort(Lab.PartnerPort);
        lab->SetPasswort(LabPassword);
        lab->SetSchlüssel(LabKey);
        TeilnehmerID = lab->ID();
        Practice.Update(msTakeUpdateTeilnehmer, *lab);

        // The operator fills the practice the service made at its first start,
        // as the settings page does; a second one would make every new order
        // ask which practice it is for.
        TMandanten mandanten;
        ASSERT_TRUE(Practice.Load("Mandanten", mandanten));
        ASSERT_EQ(mandanten.Count(), 1);
        TMandant* mandant = mandanten.GetItem(0);
        mandant->SetBSNR("381234500");
        mandant->SetInstitutionsname("Praxis Dr. Mustermann");
        TUser* user = mandant->Users()->Add();
        user->SetLANR("123456701");
        user->SetNachname("Mustermann");
        MandantenID = mandant->ID();
        UserID = user->ID();
        Practice.Update(msTakeUpdateMandant, *mandant);

        TPatienten patienten;
        TPatient* patient = patienten.Add();
        patient->SetVorname("J\xFCrgen");
        patient->SetNachname("Wei\xDF");
        PatientenID = patient->ID();
        Practice.Update(msTakeUpdatePatient, *patient);
    }

    // A lab order marked for sending, as the operator's "Versenden" sends it;
    // its identifier. Zusatz goes into the form's free text (a large order).
    QByteArray Order(const QByteArray& Auftragsnummer, const QByteArray& Teilnehmer = {},
                     const QByteArray& Zusatz = {})
    {
        TSendJobs jobs;
        TSendJob* job = jobs.Add();
        job->SetTeilnehmerID(Teilnehmer.isEmpty() ? TeilnehmerID : Teilnehmer);
        job->SetMandantenID(MandantenID);
        job->SetBSNR("381234500");
        job->SetUserID(UserID);
        job->SetPatientenID(PatientenID);
        job->SetSendJobType(SendJobTypeLaborauftrag);
        job->SetAuftragsnummer(Auftragsnummer);
        job->SetVersandStatus(VersandStatusAnstoßen);
        job->Laborauftrag()->SetZusätzlicheAngabenZuUntersuchung(Zusatz);
        Practice.SendJobAction(*job, VersandStatusAnstoßen);
        return job->ID();
    }

    // A partner's service logged in at the laboratory's partner port, as the
    // practice's link logs in; nullptr when it cannot.
    std::unique_ptr<TScriptedClient> LabPartner()
    {
        auto partner = std::make_unique<TScriptedClient>(LabPki);
        partner->Properties.IsService = true;
        partner->Properties.IsViewer = false;
        partner->Properties.IdentityID = "1000000077";
        partner->Properties.MacAddress = "0A0B0C0D0E77";
        partner->Properties.ComputerName = "PRAXIS-PC";
        partner->Properties.Mandant = "Praxis Dr. Mustermann";
        if (!partner->Connect(Lab.PartnerPort) || !partner->Login(LabPassword))
            return nullptr;
        partner->Send(MessageTypeHandshake, msOk);
        return partner;
    }

    // A lab order as a practice's service sends it to the laboratory, under
    // the laboratory's key, with Zusatz as the form's free text.
    std::unique_ptr<TSocketMessage> OrderMessage(const TScriptedClient& From, const QByteArray& Zusatz)
    {
        TMandanten practices;
        TMandant* practice = practices.Add();
        practice->SetBSNR("381234500");
        practice->SetInstitutionsname("Praxis Dr. Mustermann");
        TUser* user = practice->Users()->Add();
        user->SetNachname("Mustermann");
        TPatienten patients;
        TPatient* patient = patients.Add();
        patient->SetNachname("Meier");
        TTeilnehmers labs;
        TTeilnehmer* lab = labs.Add();
        TSendJobs jobs;
        TSendJob* job = jobs.Add();
        job->SetTeilnehmerID(lab->ID());
        job->SetMandantenID(practice->ID());
        job->SetUserID(user->ID());
        job->SetPatientenID(patient->ID());
        job->SetBSNR("381234500");
        job->SetSendJobType(SendJobTypeLaborauftrag);
        job->SetAuftragsnummer("L4711");
        job->SetVersandStatus(VersandStatusImVersand);
        job->Laborauftrag()->SetZusätzlicheAngabenZuUntersuchung(Zusatz);
        QByteArray encryptedJob;
        QByteArray encryptedPatient;
        if (!CryptUtils::EncryptAES128String(job->SaveToString(), LabKey, encryptedJob) ||
            !CryptUtils::EncryptAES128String(patient->SaveToString(), LabKey, encryptedPatient))
            return nullptr;
        auto message =
            From.Message(MessageTypeServiceCommand, msLaborauftrag, practice->SaveToString(), encryptedJob);
        message->Parameter2 = user->SaveToString();
        message->Parameter3 = lab->SaveToString();
        message->Parameter4 = encryptedPatient;
        message->Parameter5 = job->ID();
        return message;
    }

    // Results the laboratory counts as fetched, that is confirmed by the
    // practice; -1 when it cannot say.
    int FetchedAtTheLab()
    {
        TBefundJobs jobs;
        if (!Lab.Load("BefundJobs", jobs))
            return -1;
        int fetched = 0;
        for (int i = 0; i < jobs.Count(); ++i)
            fetched += jobs.GetItem(i)->IsAbgerufen() ? 1 : 0;
        return fetched;
    }

    // The laboratory has handled the end of a partner's link since its
    // client had Before messages: its clients hear of the ended connection
    // once what the partner sent before it ended is taken.
    bool LinkEndedAtTheLab(size_t Before)
    {
        const auto& received = Lab.Client().Received();
        for (size_t i = Before; i < received.size(); ++i) {
            TConnection row(nullptr);
            if (received[i]->Command == msConnection && row.LoadFromString(received[i]->Data) &&
                row.ConnectEnd() > 1.0)
                return true;
        }
        return false;
    }

    QStringList XmlOrders() const { return QDir(ZumKIS()).entryList({"*.xml"}, QDir::Files, QDir::Name); }

    // The practice's send jobs by state.
    int SentCount(TVersandStatus Status)
    {
        TSendJobs jobs;
        if (!Practice.Load("SendJobs", jobs))
            return -1;
        int count = 0;
        for (int i = 0; i < jobs.Count(); ++i)
            count += jobs.GetItem(i)->VersandStatus() == Status ? 1 : 0;
        return count;
    }

    // Each site has the certificate set the set-up script made for it and
    // trusts the other's.
    TestSupport::TTestPki LabPki = ScriptMadePki();
    TestSupport::TTestPki Pki = ScriptMadePki();
    TSite Lab{LabPki, TimerDivisor, &Pki};
    TSite Practice{Pki, TimerDivisor, &LabPki};
    QTemporaryDir KIS;
    QTemporaryDir Ablage;
    QByteArray LabKey;
    QByteArray LabPassword;
    QByteArray TeilnehmerID;
    QByteArray MandantenID;
    QByteArray UserID;
    QByteArray PatientenID;
};

} // namespace ServiceTestSupport
