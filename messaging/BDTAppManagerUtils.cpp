/*
 * Takes one patient from an xDT file into BDTPatient. ImportBDTFile hands the file to Begin, or
 * queues it while FRunning is set; TryLoad parses it and Process fills the patient, deletes the
 * file and fires OnNewBDTPatient. Waiting and retrying go through one timer, with FStep telling
 * RunStep what the timeout is for. Finish ends an import, frees the slot and posts the start of
 * the queued file, so a new exit path must go through it too.
 */
#include "messaging/BDTAppManagerUtils.h"

#include "core/FilesAndFoldersUtils.h"
#include "core/LoggerUtils.h"
#include "core/ProtocolUtils.h"
#include "messaging/BDTUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"

#include <QFileInfo>
#include <QTimer>

// Null until CreateBDTImportGlobals makes it and again after FreeBDTImportGlobals.
TBDTAppManager* BDTAppManager = nullptr;

namespace {

void Report(TProtocolType Type, const QString& Text)
{
    if (ProtocolManager)
        ProtocolManager->SendToMainThread(Type, Text, true);
}

void TraceLine(const QString& Text)
{
    if (Logger)
        Logger->Write(Text);
}

bool Closing()
{
    return ApplicationManager && ApplicationManager->WantShutDown();
}

// The patient record of an xDT file, by record type in this order of preference.
const TBDTSatz* PatientRecord(const TBDTDatei& Datei)
{
    // The order of this list decides, not the order in the file: with a 6301 ahead of a 6100, the
    // 6100 is still taken. Among records of the same type the first one wins.
    for (const char* type : {"6100", "6301", "6302", "6311", "0199", "8218"}) {
        const int index = Datei.BDTSaetze()->IndexOfWert(type);
        if (index >= 0)
            return Datei.BDTSaetze()->GetItem(index);
    }
    return nullptr;
}

// A phone number goes to Mobil or Telefon by its prefix; an empty one nowhere.
void SetPhone(TPatient& Patient, const QByteArray& Number)
{
    if (Number.isEmpty())
        return;
    if (TBDTAppManager::IsHandyNummer(Number))
        Patient.SetMobil(Number);
    else
        Patient.SetTelefon(Number);
}

void SetVersichertenNummer(TPatient& Patient, const TBDTFelder& Felder)
{
    // 3119 has precedence; 3105 is only read when 3119 is missing or empty.
    Patient.SetVersichertenNummer(Felder.ValueFromKennung("3119"));
    if (Patient.VersichertenNummer().isEmpty())
        Patient.SetVersichertenNummer(Felder.ValueFromKennung("3105"));
}

void SetGeschlecht(TPatient& Patient, const QByteArray& Value)
{
    // An absent field changes nothing. Codes other than 1 and 2 are passed on as they came.
    if (Value.isEmpty())
        return;
    if (Value == "1")
        Patient.SetGeschlecht("M");
    else if (Value == "2")
        Patient.SetGeschlecht("W");
    else
        Patient.SetGeschlecht(Value);
}

void FillFromXdt(TPatient& Patient, const TBDTFelder& Felder)
{
    const auto value = [&](const char* Kennung) { return Felder.ValueFromKennung(Kennung); };
    Patient.SetModified(Clock::Now());
    Patient.SetAISID(value("3000"));
    Patient.SetNachname(value("3101"));
    Patient.SetVorname(value("3102"));
    // A missing or invalid birth date arrives here as 0, not as an error.
    Patient.SetGeburtsdatum(Felder.DateFromKennungEx("3103"));
    Patient.SetTitel(value("3104"));
    // 3618 after 3626, so it wins where both land in the same property.
    SetPhone(Patient, value("3626"));
    SetPhone(Patient, value("3618"));
    if (!value("3619").isEmpty())
        Patient.SetEmail(value("3619"));
    SetVersichertenNummer(Patient, Felder);
    // Any other value, or none, leaves the flag as it was.
    const QByteArray privat = value("3752");
    if (privat == "0" || privat.compare("kasse", Qt::CaseInsensitive) == 0)
        Patient.SetPrivat(false);
    else if (privat == "1" || privat.compare("privat", Qt::CaseInsensitive) == 0)
        Patient.SetPrivat(true);
    const QByteArray wohnort = value("3106");
    Patient.SetOrt(wohnort);
    if (!wohnort.isEmpty()) {
        QByteArray plz, ort;
        BDTManager->SplitPLZOrt(wohnort, plz, ort);
        Patient.SetPlz(plz);
        Patient.SetOrt(ort);
    }
    Patient.SetStrasse(value("3107"));
    // Upper case first, so that m, f and r count as well; a value outside the three pairs sets no
    // status.
    const QByteArray status = value("3108").toUpper();
    if (status == "M" || status == "1")
        Patient.SetVersichertenStatus("1000");
    else if (status == "F" || status == "3")
        Patient.SetVersichertenStatus("3000");
    else if (status == "R" || status == "5")
        Patient.SetVersichertenStatus("5000");
    SetGeschlecht(Patient, value("3110"));
    // 3112 and 3113 only fill what 3106 left empty, so these two steps must stay behind the split.
    if (Patient.Plz().isEmpty())
        Patient.SetPlz(value("3112"));
    if (Patient.Ort().isEmpty())
        Patient.SetOrt(value("3113"));
}

// A TMP file carries no first name; its surname is 3301.
void FillFromTmp(TPatient& Patient, const TBDTFelder& Felder)
{
    Patient.SetModified(Clock::Now());
    Patient.SetAISID(Felder.ValueFromKennung("3000"));
    Patient.SetNachname(Felder.ValueFromKennung("3301"));
    Patient.SetGeburtsdatum(Felder.DateFromKennungEx("3103"));
    SetVersichertenNummer(Patient, Felder);
    SetGeschlecht(Patient, Felder.ValueFromKennung("3110"));
    Patient.SetStrasse(Felder.ValueFromKennung("3107"));
    const QByteArray wohnort = Felder.ValueFromKennung("3106");
    QByteArray plz, ort;
    // Postcode and town are only set when the split succeeds; there is no fallback to 3112 and
    // 3113 as in FillFromXdt.
    if (!wohnort.isEmpty() && BDTManager->SplitPLZOrt(wohnort, plz, ort)) {
        Patient.SetPlz(plz);
        Patient.SetOrt(ort);
    }
}

} // namespace

namespace BDTAppManagerUtils {

bool IsImportFile(const QString& FileName)
{
    static const QStringList kinds = {"TMP", "INF", "GDT", "BDT", "LDT"};
    return kinds.contains(FilesAndFoldersUtils::FileExtNoDot(FileName), Qt::CaseInsensitive);
}

} // namespace BDTAppManagerUtils

QUORVEX_FIELDS(TBDTAppManager)
{
    return {Event("OnNewBDTPatient")};
}

TBDTAppManager::TBDTAppManager() : FTimer(std::make_unique<QTimer>())
{
    FTimer->setSingleShot(true);
    // The timer is owned by this object and is also the context of the connection, so no timeout
    // can reach a destroyed manager.
    QObject::connect(FTimer.get(), &QTimer::timeout, FTimer.get(), [this] { RunStep(); });
}

// Defined here because the header only forward-declares QTimer, and unique_ptr needs the complete
// type to delete it.
TBDTAppManager::~TBDTAppManager() = default;

bool TBDTAppManager::IsHandyNummer(const QByteArray& aNumber)
{
    static const QByteArrayList prefixes = {
        "0136", "00152", "00177", "0151", "0152", "0155", "0156", "0157", "0159", "0160", "0161", "0162",
        "0163", "0164",  "0170",  "0171", "0172", "0173", "0174", "0175", "0176", "0177", "0178", "0179",
    };
    for (const QByteArray& prefix : prefixes)
        if (aNumber.startsWith(prefix))
            return true;
    return false;
}

void TBDTAppManager::ImportBDTFile(const QString& Folder, const QString& FullFileName)
{
    Q_UNUSED(Folder);
    // Two imports waiting side by side would both write the one import
    // patient; the later file waits for its turn.
    if (Importing()) {
        FQueued = FullFileName;
        return;
    }
    Begin(FullFileName);
}

void TBDTAppManager::Begin(const QString& FullFileName)
{
    // Set before anything is reported or loaded, so that a call of ImportBDTFile arriving
    // meanwhile is queued.
    FRunning = true;
    FCurrent = FullFileName;
    FTries = 0;
    Report(ptInfo, QStringLiteral("BDT-Datei ") + FullFileName + QStringLiteral(" wird importiert..."));
    // Cleared before the file is even looked for: a failed import then does not leave the previous
    // patient, and the fill functions may skip absent fields.
    if (BDTPatient)
        BDTPatient->Clear();
    // A file that is there is loaded within this call, so the import may be over when
    // ImportBDTFile returns.
    if (QFileInfo::exists(FullFileName))
        TryLoad();
    else
        Schedule(TStep::WaitForFile, FileWaitMs);
}

void TBDTAppManager::Schedule(TStep Step, int Milliseconds)
{
    FStep = Step;
    FTimer->start(Milliseconds);
}

void TBDTAppManager::RunStep()
{
    // The queue is emptied before Finish, which would otherwise post the start of the next file.
    if (Closing()) {
        FQueued.clear();
        Finish();
        return;
    }
    if (FStep == TStep::Load) {
        TryLoad();
        return;
    }
    // Only WaitForFile gets here. This is the second and last look for the file.
    if (QFileInfo::exists(FCurrent)) {
        TryLoad();
        return;
    }
    Report(ptError, QStringLiteral("BDT-Importdatei ") + FCurrent + QStringLiteral(" existiert nicht!"));
    Finish();
}

bool TBDTAppManager::IsTmp() const
{
    return FilesAndFoldersUtils::HasFileExt(FCurrent, QStringLiteral("tmp"));
}

void TBDTAppManager::Fail(const std::exception& e)
{
    // An exception ends the import without a further try, and is written to the log only.
    TraceLine(QStringLiteral("TBDTAppManager.ImportBDTFile... ") + QString::fromUtf8(e.what()));
    Finish();
}

void TBDTAppManager::TryLoad()
{
    try {
        // A fresh file object per try, so a failed try leaves nothing behind.
        TBDTDatei datei(this);
        // For a TMP file the loader puts all lines into a single record. Auto-detect converts no
        // characters until a 9106 field names the character set.
        const bool loaded = IsTmp() ? datei.LoadBDTFileOhneSätze(FCurrent, ccAutoDetect)
                                    : datei.LoadBDTFile(FCurrent, false, ccAutoDetect);
        if (!loaded) {
            // Failures one to four each schedule another load 500 ms later; the fifth ends the
            // import, about two seconds after the first try, and the file stays.
            if (++FTries < LoadTries)
                Schedule(TStep::Load, LoadRetryMs);
            else
                Finish();
            return;
        }
        Process(datei);
    } catch (const std::exception& e) {
        Fail(e);
    }
}

void TBDTAppManager::Process(const TBDTDatei& Datei)
{
    // A load that succeeds without finding a record is final and is not retried.
    if (Datei.BDTSaetze()->Count() == 0) {
        if (IsTmp())
            TraceLine(QStringLiteral("TBDTAppManager.ImportBDTFile... Datei hat keine BDT-Sätze!"));
        else
            Report(ptError, QStringLiteral("BDT-Datei ist leer!"));
        Finish();
        return;
    }
    if (!BDTPatient) {
        Finish();
        return;
    }
    if (IsTmp()) {
        // Item 0 is the one record that the loader made for the loose lines.
        FillFromTmp(*BDTPatient, *Datei.BDTSaetze()->GetItem(0)->BDTFelder());
    } else {
        const TBDTSatz* satz = PatientRecord(Datei);
        if (!satz) {
            Report(ptError,
                   QStringLiteral("Keiner der Datensätze 6100, 6301, 6302, 0199 oder 6311, 8218 wurden "
                                  "übermittelt! Abbruch..."));
            Finish();
            return;
        }
        FillFromXdt(*BDTPatient, *satz->BDTFelder());
    }
    // A patient without a name is no patient: nobody could tell whom the
    // order is for. The file stays where it is for the operator to see.
    if (BDTPatient->Nachname().trimmed().isEmpty()) {
        // Takes back what was already filled in, such as the birth date.
        BDTPatient->Clear();
        Report(ptError, QStringLiteral("BDT-Datei ") + FCurrent +
                            QStringLiteral(" enthält keinen Patienten mit Namen und bleibt im Ordner!"));
        Finish();
        return;
    }
    // A failed deletion is reported, but the patient still counts and the event below still fires.
    if (FilesAndFoldersUtils::DeleteFile(FCurrent))
        Report(ptInfo, QStringLiteral("BDT-Datei ") + FCurrent + QStringLiteral(" wurde gelöscht..."));
    else
        Report(ptError,
               QStringLiteral("BDT-Datei ") + FCurrent + QStringLiteral(" kann nicht gelöscht werden!"));
    Report(ptInfo, QStringLiteral("Patient ") + CodePage::AnsiToUnicode(BDTPatient->DisplayString()) +
                       QStringLiteral(" wurde eingelesen..."));
    // FRunning is still set here, so an import started by the handler is queued until Finish.
    if (OnNewBDTPatient)
        OnNewBDTPatient(this);
    Finish();
}

void TBDTAppManager::Finish()
{
    FTimer->stop();
    FRunning = false;
    FCurrent.clear();
    if (FQueued.isEmpty())
        return;
    // From the event loop, so that an import never starts inside the one ending.
    QTimer::singleShot(0, FTimer.get(), [this] {
        // Checked again because another import may have started before this ran; the queued file
        // then waits for that one's Finish.
        if (Importing() || FQueued.isEmpty() || Closing())
            return;
        // Copied and cleared before Begin, since a file queued while Begin runs would be lost by
        // clearing afterwards.
        const QString next = FQueued;
        FQueued.clear();
        Begin(next);
    });
}
