// The practice data as a whole: the record of every table and record class
// field by field, their file forms, and the start-up of the globals.
#include "messaging/BefundJobsTblUtils.h"
#include "messaging/ConnectionsTblUtils.h"
#include "messaging/FileHandlerViewUtils.h"
#include "messaging/LaborauftragUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/MessagesUtils.h"
#include "messaging/OnlineUpdateUtils.h"
#include "messaging/OptionsUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/ReceiveJobsTblUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "messaging/ServiceConnectorUtils.h"
#include "messaging/ServiceOptionsUtils.h"
#include "messaging/ServiceValuesUtils.h"
#include "messaging/SocketMessagesUtils.h"
#include "messaging/TCPClientUtils.h"
#include "messaging/TagesProtokollTbl.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "tests/messaging/RecordTestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>
#include <memory>

using namespace RecordTestSupport;

namespace {

// One class whose persisted fields are pinned down. Class and Base are references to the class
// descriptions, so only descriptions that outlive the list of cases may be given.
struct TRecordCase
{
    const char* Name;
    const TClassInfo& Class;
    // Fields this class already has are left out of the signature, so a case lists only what its
    // own class adds.
    const TClassInfo& Base;
    // The fields in stored order as "Name:Kind", separated by single spaces. Texts of 8 bits (A)
    // and Unicode texts (U) are different kinds, so switching a field between them fails the test
    // as well.
    const char* Fields;
};

} // namespace

// The records are wire and file formats: names, order and kinds stay as they
// are, odd spellings included.
TEST(PracticeDataRecords, PersistedFieldsPerClass)
{
    // The two common bases are checked as cases of their own against TPersistent. A field added to
    // one of them therefore shows up once, in the base's case, although it changes the stored form
    // of every class built on it.
    const TClassInfo& row = TVisibleCollectionItem::StaticClassInfo();
    const TClassInfo& record = TStreamableClass::StaticClassInfo();
    // Long lists are split into adjacent literals that the compiler joins, so each piece but the
    // last needs its trailing space; without it two fields would run together into one word. The
    // position of a name matters as much as the name itself.
    const TRecordCase cases[] = {
        {"row base", row, TPersistent::StaticClassInfo(),
         "IntegerA:I Version:A GUID:A ID:A IntegerB:I Marked:B UserColor:I ImageIndex:I"},
        {"record base", record, TPersistent::StaticClassInfo(), "Integer1:I"},
        {"TUser", TUser::StaticClassInfo(), row, "LANR:A Anrede:A Titel:A Vorname:A Nachname:A"},
        {"TMandant", TMandant::StaticClassInfo(), row,
         "BSNR:A Institutionsname:A Strasse:A Plz:A Ort:A Telefon:A Fax:A Email:A Created:F Users:O "
         "LaufendeAuftragsNummer:I"},
        {"TPerson", TPerson::StaticClassInfo(), row,
         "FachgruppenCode:A Vorname:A Nachname:A Title:A Anrede:A LANR:A Telefonweg:A Emailweg:A"},
        {"TTeilnehmer", TTeilnehmer::StaticClassInfo(), row,
         "Institution:A BSNR:A Strasse:A Plz:A Ort:A Telefon:A Fax:A Email:A Vermerk:A IP:A Port:I "
         "Passwort:A "
         "Personen:O Schlüssel:A BefundAnfrageActiv:B BefundeAnfragen:B ConnectionType:E"},
        {"TPatient", TPatient::StaticClassInfo(), row,
         "AISID:A Anrede:A Titel:A Vorname:A Nachname:A Zusatz:A Geburtsdatum:F Geschlecht:A Strasse:A Plz:A "
         "Ort:A Land:A Telefon:A Mobil:A Email:A VersichertenNummer:A VersichertenStatus:A Privat:B "
         "Created:F "
         "Modified:F BSNR:A LANR:A Krankenkasse:A Kostenträgerkennung:A"},
        {"TLaborauftrag", TLaborauftrag::StaticClassInfo(), record,
         "Created:F Auftragsnummer:A Krankenkasse:A Titel:A Nachname:A Vorname:A Geburtsdatum:F Strasse:A "
         "Plz:A "
         "Ort:A Kostenträgerkennung:A VersichertenNummer:A VersichertenStatus:A BSNR:A LANR:A "
         "Auftragsdatum:F "
         "Kurativ:B Präventiv:B BeiBelegärtzlicherBehandlung:B UnfallUnfallfolgen:B KnappschaftsKennziffer:A "
         "Geschlecht:A SSW:A ZusätzlicheAngabenZuUntersuchung:A AbnahmeDatum:F AbnahmeZeit:F BefundEilt:B "
         "GroßesBlutbild:B KleinesBlutbild:B HbA1c:B Retikulozyten:B Blutsenkung:B Harnstreifentest32880:B "
         "NüchternPlasmaGlukose32881:B Lipidprofil32882:B AlkalischePhosphatase:B Amylase:B ASL:B "
         "BilirubinDirekt:B BilirubinGesamt:B Calcium:B Cholesterin:B Chollinesterase:B CK:B CRP:B Eisen:B "
         "EiweißElektrophorese:B EiweißGesamt:B GammaGT:B Glukose:B GOTASAT:B GPTALAT:B Harnsäure:B "
         "Harnstoff:B HDLCholesterin:B IgA:B IgG:B IgM:B Kalium:B Kreatinin:B KreatininClearance:B LDH:B "
         "LDHCholesterin:B Lipase:B Natrium:B OPVorbereitung32125:B PhosphatAnorganisch:B Transferrin:B "
         "Triglyceride:B TSH:B Glukose1:B Glukose2:B Glukose3:B Glukose4:B Status:B Mikroalbumin:B "
         "GlukoseUrin:B "
         "Sediment:B Quick:B QuickUnterMarcumarTherapie:B Thrombinzeit:B PTT:B Sonstiges:B FormularTyp:A"},
        {"TSendJob", TSendJob::StaticClassInfo(), row,
         "Created:F TeilnehmerID:A MandantenID:A BSNR:A UserID:A PatientenID:A SendJobType:E SendAttempts:I "
         "Sendet:F MessageID:A Auftragsnummer:A ReceiveJobID:A FileName:U Laborauftrag:O CreateMode:E "
         "VersandStatus:E MasterFallnummer:A MasterPatientID:A LANR:A"},
        {"TReceiveJob", TReceiveJob::StaticClassInfo(), row,
         "Created:F TeilnehmerID:A MandantenID:A BSNR:A UserID:A PatientenID:A ReceiveJobType:E Received:F "
         "MessageID:A Auftragsnummer:A SendJobID:A FileName:U MasterFallnummer:A MasterPatientID:A "
         "Laborauftrag:O "
         "CreateMode:E"},
        {"TBefundJob", TBefundJob::StaticClassInfo(), row,
         "Created:F MandantenID:A BSNR:A UserID:A PatientenID:A BefundJobType:E Abruf:F AbrufStatus:E "
         "MessageIDFromKIS:A Auftragsnummer:A AuftragsNummerRaw:A SendJobID:A ReceiveJobID:A FileName_:U "
         "LDTDateiname:A PDFDateiname:A MasterFallnummer:A MasterPatientID:A IsCorrupted:B ErrorText:A "
         "Eingang:F Gesendet:F"},
        {"TTCPClient", TTCPClient::StaticClassInfo(), row,
         "IdentityID:A RemoteIP:A RemotePort:I ArbeitsplatzName:A ComputerName:A MacAddress:A WindowsUser:A "
         "HandshakeState:E MessageCounter:I InputBytes:I OutputBytes:I ConnectBeginn:F IsViewer:B "
         "IsService:B "
         "Description:A Password:A"},
        {"TConnection", TConnection::StaticClassInfo(), row,
         "Created:F TCPClientItemExID:A ConnectBegin:F ConnectEnd:F Mandant:A IP:A Port:I IdentityID:A "
         "ComputerName:A MacAddress:A"},
        {"TServiceOptions", TServiceOptions::StaticClassInfo(), record,
         "IdentityID:A MacAddress:A ServiceIP:A ServicePort:I ServicePasswort:A InternetIP:A ExePath:A "
         "DatabasePath:A EingehendeVerbindungenIP:A EingehendeVerbindungenPort:I "
         "EingehendeVerbindungenPasswort:A "
         "EingehendeVerbindungenActive:B EingehendeVerbindungenMaxConnections:I AblageOrtLDT:U "
         "AblageOrtPDF:U "
         "MeinSchlüssel:U PfadZumKIS:U PfadVomKIS:U EingehendeVerbindungenVerwalten:B AufträgeErstellen:B "
         "LDTAblageFolder:U PDFAblageFolder:U"},
        {"TOptions", TOptions::StaticClassInfo(), record,
         "WantSaveProtocol:B ServiceIP:A ServicePort:I ServicePasswort:A IdentityID:A MacAddress:A "
         "RouterIP:A "
         "RunWithWindows:B HideAfterRun:B LocalIP:A ArbeitslplatzName:A OnlineUpdateActive:B "
         "MultiListSelectedColorNormal:I MultiListSelectedColorSmall:I ActiveTimeFilter:A "
         "ActiveAuftragsFilter_:A "
         "BDTImportFolder:U BDTImportFolderÜberwachen:B"},
        {"TUpdateOptions", TUpdateOptions::StaticClassInfo(), record,
         "Active:B LastInstalled:F LastInstalledVersion:I LastRequest:F RequestInterval:F FTPPassiveMode:B "
         "UpdateOverHTTP:B"},
        {"TServiceValues", TServiceValues::StaticClassInfo(), record,
         "ServerIP:A ServerPort:I ServerPasswort:A InternetIP:A ExePath:U DatabasePath:U DiskSize:L "
         "MemorySize:I "
         "ClientsConnected:I"},
        {"TTagesProtokoll", TTagesProtokoll::StaticClassInfo(), record, "Text:A"},
        {"TSocketMessage", TSocketMessage::StaticClassInfo(), record,
         "Counter:I DateTime:F MessageType:E MessageID:A MacAdress:A IdentityID:A Command:E Parameter1:A "
         "Parameter2:A Parameter3:A Parameter4:A Parameter5:A Data:A Error:A CRC:I ViewID:A IsViewer:B "
         "IsService:B UpdateAction:E OriginalMessageCommand:E"},
        {"TPartnerMessage", TPartnerMessage::StaticClassInfo(), record,
         "ComputerName:A WindowsUser:A ComputerDateTime:F WindowsVersion:O MacAddress:A Mandant:A "
         "IdentityID:A "
         "IsViewer:B IsService:B RemoteIP:A RemotePort:I ArbeitsplatzName:A Description:A Password:A"},
        {"TWindowsVersion", TWindowsVersion::StaticClassInfo(), record,
         "BuildLab:A BuildLabEx:A CSDBuildNumber:A CSDVersion:A CurrentBuildNumber:A CurrentVersion:A "
         "EditionId:A ProductName:A ReleaseId:A UBR:I"},
    };
    for (const TRecordCase& c : cases) {
        // Names the class in the failure message, since all cases share the one check below.
        SCOPED_TRACE(c.Name);
        // The whole list is compared as one text, so a missing, renamed, moved or retyped field
        // each gives a difference. The check does not leave the loop, so one run reports every
        // class that differs.
        EXPECT_EQ(FieldSignature(c.Class, c.Base), QByteArray(c.Fields));
    }
}

namespace {

// A table or record as a program keeps it in its file.
struct TFileCase
{
    // The name of the file inside the temporary folder, also used to label failures. It must be
    // unique among the cases, or one would write over another's file.
    const char* FileName;
    // Makes a fresh object on each call. The round trip calls it twice, once for the object that
    // is filled and saved and once for the one that is loaded.
    std::function<std::unique_ptr<TPersistent>()> Create;
};

// Returns the function that makes a T, not a T itself, so tables and single records fit into one
// list. The pointer converts to the common base, and the helpers below find the real kind again
// with dynamic_cast.
template <class T> std::function<std::unique_ptr<TPersistent>()> Make()
{
    return [] { return std::make_unique<T>(); };
}

// Tables and single records have no common base that can save, so the kind is found at run time.
// The result is passed on, as the caller has to stop when nothing was written.
bool SaveToFile(TPersistent& Object, const QString& FileName)
{
    if (auto* table = dynamic_cast<TStreamableCollection*>(&Object))
        return table->SaveToFile(FileName);
    // The cast to a reference throws std::bad_cast for an object that is neither table nor record,
    // so a wrong entry in the list cannot pass unnoticed.
    return dynamic_cast<TStreamableClass&>(Object).SaveToFile(FileName);
}

// Counterpart of SaveToFile with the same choice of kind. The object has to be of the class that
// was saved, which the caller ensures by using the same Create for both.
bool LoadFromFile(TPersistent& Object, const QString& FileName)
{
    if (auto* table = dynamic_cast<TStreamableCollection*>(&Object))
        return table->LoadFromFile(FileName);
    return dynamic_cast<TStreamableClass&>(Object).LoadFromFile(FileName);
}

// Compares a record field by field, and a table row by row in order, so rows that come back in
// another order count as different.
void ExpectSameContent(TPersistent& A, TPersistent& B)
{
    auto* tableA = dynamic_cast<TStreamableCollection*>(&A);
    auto* tableB = dynamic_cast<TStreamableCollection*>(&B);
    if (!tableA) {
        ExpectSameFields(A, B);
        return;
    }
    // ASSERT leaves only this function, not the test that called it, which goes on with its next
    // file.
    ASSERT_TRUE(tableB);
    // Equal counts are required before the loop, because it runs to the count of the first table
    // and uses the same index in the second.
    ASSERT_EQ(tableA->Count(), tableB->Count());
    for (int i = 0; i < tableA->Count(); ++i)
        ExpectSameFields(*tableA->GetItem(i), *tableB->GetItem(i));
}

} // namespace

// Every field of every table and record comes back from its file exactly,
// 8-bit texts with umlauts and the euro sign, Unicode texts also beyond the
// 8-bit code page, nested tables and records included.
TEST(PracticeDataRecords, EveryTableAndRecordRoundTripsThroughItsFile)
{
    // Tables and single records are mixed on purpose; the loop below tells them apart. A new table
    // or record class needs only a line here to be covered, as the fields are filled and compared
    // generically.
    const TFileCase cases[] = {
        {"Mandanten.bin", Make<TMandanten>()},           {"Teilnehmer.bin", Make<TTeilnehmers>()},
        {"Patienten.bin", Make<TPatienten>()},           {"SendJobs.bin", Make<TSendJobs>()},
        {"ReceiveJobs.bin", Make<TReceiveJobs>()},       {"BefundJobs.bin", Make<TBefundJobs>()},
        {"Connections.bin", Make<TConnections>()},       {"TCPClients.bin", Make<TTCPClients>()},
        {"ServiceOptions.bin", Make<TServiceOptions>()}, {"Options.bin", Make<TOptions>()},
        {"UpdateOptions.bin", Make<TUpdateOptions>()},   {"ServiceValues.bin", Make<TServiceValues>()},
        {"TagesProtokoll.bin", Make<TTagesProtokoll>()}, {"Laborauftrag.bin", Make<TLaborauftrag>()},
    };
    // Declared outside the loop so that one folder serves all cases; it is removed with its files
    // when the test ends.
    QTemporaryDir dir;
    for (const TFileCase& c : cases) {
        SCOPED_TRACE(c.FileName);
        std::unique_ptr<TPersistent> original = c.Create();
        // A new table has no rows and would compare equal without proving anything, so three are
        // added. They are filled with the numbers 1, 2 and 3, one for each row, while a single
        // record is filled with 1.
        if (auto* table = dynamic_cast<TStreamableCollection*>(original.get())) {
            for (int row = 0; row < 3; ++row)
                FillAllFields(*table->Add(), row + 1);
        } else {
            FillAllFields(*original, 1);
        }
        const QString fileName = dir.filePath(QString::fromLatin1(c.FileName));
        // A failed save or load ends the whole test, since comparing the objects afterwards would
        // say nothing about the file.
        ASSERT_TRUE(SaveToFile(*original, fileName));
        // A second, unfilled object is loaded, so values equal to the original's must have come
        // through the file and not from memory.
        std::unique_ptr<TPersistent> loaded = c.Create();
        ASSERT_TRUE(LoadFromFile(*loaded, fileName));
        ExpectSameContent(*original, *loaded);
    }
}

// Two programs are started one after the other, each in a block of its own. The end of a block
// destroys the practice data, and the checks after it see the globals back at null. The service's
// block must be closed before the client's data is made, because both use the same global
// pointers.
TEST(PracticeDataGlobals, CreatedForTheProgramAndFreedAgain)
{
    {
        TScopedPracticeData service(TProgramKind::Service);
        // The list type is written out because the globals are pointers to different classes; from
        // bare braces the compiler could not deduce one common type.
        for (TPersistent* global : std::initializer_list<TPersistent*>{
                 Mandanten, ReceiverMandanten, Teilnehmers, Patienten, BDTPatient, ReceiverPatienten,
                 Connections, TagesProtokoll, ServiceValues, ServiceOptions})
            EXPECT_NE(global, nullptr);
        // Own and receiver data must be separate objects: with a shared one, a change to either
        // would show in the other.
        EXPECT_NE(Mandanten, ReceiverMandanten);
        EXPECT_NE(Patienten, ReceiverPatienten);
        EXPECT_NE(BefundJobs, ReceiverBefundJobs);
        // This patient belongs to no table, so no table frees it along with its rows; the last
        // check of the test makes sure that it is released all the same.
        EXPECT_EQ(BDTPatient->Collection(), nullptr);
        // These three exist only in the client. Code that also runs in the service must not use
        // them without a check for null.
        EXPECT_EQ(Options, nullptr);
        EXPECT_EQ(FileHandlerView, nullptr);
        EXPECT_EQ(ServiceConnector, nullptr);
        // Making the globals fills in no rows; loading stored data is a separate step.
        EXPECT_EQ(Mandanten->Count(), 0);
    }
    EXPECT_EQ(Mandanten, nullptr);
    EXPECT_EQ(ServiceOptions, nullptr);
    {
        // Starting again after the service's data was freed also shows that the globals can be
        // made a second time in one process.
        TScopedPracticeData client(TProgramKind::Client);
        EXPECT_NE(Options, nullptr);
        EXPECT_NE(UpdateOptions, nullptr);
        EXPECT_NE(FileHandlerView, nullptr);
        EXPECT_NE(ServiceConnector, nullptr);
    }
    // Null rather than a dangling pointer after the end, so a later test can tell that no program
    // is running.
    EXPECT_EQ(Options, nullptr);
    EXPECT_EQ(ServiceConnector, nullptr);
    EXPECT_EQ(BDTPatient, nullptr);
}
