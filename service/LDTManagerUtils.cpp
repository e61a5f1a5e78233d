/*
 * Turns a received laboratory order into an XML document in ISO-8859-1 and puts it as a file into
 * the folder set in the service options. MakeLaborauftrag looks up receiver, sender and patient,
 * lets BuildDocument fill the node tree and turns it into text. GenerateLaborauftrag does this in
 * one go, while TDocumentInSlices spreads the encoding of a long free text over many Step calls
 * after one Start. WriteLaborauftragFile stores the text under its final or a staged name, and
 * PublishLaborauftragFile later renames a staged file to its final name. An empty text means
 * failure throughout.
 */
#include "service/LDTManagerUtils.h"

#include "core/FilesAndFoldersUtils.h"
#include "core/LoggerUtils.h"
#include "core/ProtocolUtils.h"
#include "core/StrAdapter.h"
#include "core/StringsAndCharsUtils.h"
#include "core/WMisc.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/ReceiveJobsTblUtils.h"
#include "messaging/ServiceOptionsUtils.h"
#include "persistence/XMLLib.h"
#include "persistence/XMLLibText.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "service/QuorvaConst.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

// Null until a manager is assigned; the constructor does not set it.
TLDTManager* LDTManager = nullptr;

namespace {

// ISO-8859-1, the encoding the document declares. Characters it lacks become
// numeric character references, which every XML reader resolves whatever the
// encoding.
class TLatin1Adapter : public TBaseStringAdapter
{
public:
    using TBaseStringAdapter::TBaseStringAdapter;

    static QString EncodingIDOf() { return QStringLiteral("iso-8859-1"); }
    QString EncodingID() const override { return EncodingIDOf(); }

    QString Decode(const QByteArray& ACodedString) const override
    {
        QString out(ACodedString.size(), Qt::Uninitialized);
        // Each byte equals its code point in ISO-8859-1. The step through uchar prevents sign
        // extension: byte 0xFC becomes U+00FC and not U+FFFC.
        for (qsizetype i = 0; i < ACodedString.size(); ++i)
            out[i] = QChar(char16_t(uchar(ACodedString[i])));
        return out;
    }

    // Only the XML specials become entities: a character of ISO-8859-1 goes
    // as its own byte, and Encode takes care of the rest.
    QString EncodeEntity(char16_t ACode, TSAEntityCoding AFormat) const override
    {
        if (ACode >= 0x80 && AFormat != saecDecimal && AFormat != saecHexadecimal)
            return {};
        return TBaseStringAdapter::EncodeEntity(ACode, AFormat);
    }

    QByteArray Encode(const QString& AText) const override
    {
        // Character by character without a UCS-4 copy of a large text.
        QByteArray out(AText.size(), Qt::Uninitialized);
        char* at = out.data();
        const QChar* const data = AText.constData();
        const qsizetype size = AText.size();
        // The buffer starts with one byte per UTF-16 unit, which is exact as long as no character
        // lies above 0xFF. Only a character that needs a reference changes its size.
        for (qsizetype i = 0; i < size; ++i) {
            char32_t code = data[i].unicode();
            if (code <= 0xFF) {
                *at++ = char(code);
                continue;
            }
            // A reference names a whole code point, so the two halves of a pair are joined first:
            // D83D DE00 gives "&#128512;". Advancing i here keeps the second half from being
            // written again and from being counted in the room for the rest.
            if (data[i].isHighSurrogate() && i + 1 < size && data[i + 1].isLowSurrogate()) {
                code = QChar::surrogateToUcs4(data[i], data[i + 1]);
                ++i;
            }
            const QByteArray reference = "&#" + QByteArray::number(quint32(code)) + ';';
            const qsizetype used = at - out.data();
            // Room for what is written, the reference and one byte for each unit still to come.
            // For "a€b" at the euro sign that is 1 + 7 + 1 = 9 bytes. The resize may move the
            // buffer, so the write pointer has to be worked out anew afterwards.
            out.resize(used + reference.size() + (size - i - 1));
            at = out.data() + used;
            memcpy(at, reference.constData(), size_t(reference.size()));
            at += reference.size();
        }
        out.truncate(at - out.data());
        return out;
    }
};

void Trace(const QString& text)
{
    // Without a Logger the text is dropped, so tracing never stops the work.
    if (Logger)
        Logger->Write(text);
}

void Report(TProtocolType type, const QString& text)
{
    if (ProtocolManager)
        ProtocolManager->SendToMainThread(type, text);
}

// One entry for an order whose texts held characters that XML cannot hold:
// the document went without them.
void ReportLeftOut(const QByteArray& Auftragsnummer, const QByteArray& ID, qsizetype Count)
{
    if (Count <= 0)
        return;
    // The order number is received data and may itself hold control characters, so it goes through
    // Printable before it enters the message.
    const QString number = StringsAndCharsUtils::Printable(CodePage::AnsiToUnicode(Auftragsnummer));
    Report(ptWarning, QStringLiteral("TLDTManager.GenerateLaborauftrag... Auftrag ") + number +
                          QStringLiteral(" (") + CodePage::AnsiToUnicode(ID) + QStringLiteral("): ") +
                          QString::number(Count) +
                          QStringLiteral(" Steuerzeichen in Patienten- oder Auftragsdaten sind in der "
                                         "XML-Datei für das KIS ausgelassen."));
}

// The value forms of the document: a date without its time of day, a time
// without its day.
double DatePart(double value)
{
    // The whole part counts days and the fraction is the share of a day: 45000.75 gives 45000.
    return std::trunc(value);
}

double TimePart(double value)
{
    // The fraction is taken without its sign, so 45000.75 gives 0.75 and -1.25 gives 0.25.
    return std::fabs(value - std::trunc(value));
}

TXMLNode* Add(TXMLNode* parent, const char* name)
{
    // The new node is tied to the tree through its parent alone; nothing here deletes it, and
    // AddText and AddFlag do not even keep the pointer.
    return new TXMLNode(parent, QByteArray(name));
}

void AddText(TXMLNode* parent, const char* name, const QByteArray& value)
{
    new TXMLNode(parent, QByteArray(name), value);
}

void AddFlag(TXMLNode* parent, const char* name, bool value)
{
    new TXMLNode(parent, QByteArray(name), value);
}

// A zero value gives the attribute without text.
void AddDateTime(TXMLNode* parent, const char* name, double value)
{
    TXMLNode::CreateWithDateTime(parent, QByteArray(name), value);
}

TXMLNode* AddAddress(TXMLNode* parent, const QByteArray& strasse, const QByteArray& plz,
                     const QByteArray& ort, const QByteArray& telefon)
{
    // The node is returned so that AddPractice can add the e-mail address to it; the patient's
    // address goes without one.
    TXMLNode* address = Add(parent, QuorvaConst::Address);
    AddText(address, QuorvaConst::Street, strasse);
    AddText(address, QuorvaConst::ZipCode, plz);
    AddText(address, QuorvaConst::City, ort);
    AddText(address, QuorvaConst::Phone, telefon);
    return address;
}

// Provider and receiver share this layout but name their identifier differently, which is why
// idName is passed in.
void AddPractice(TXMLNode* parent, const char* container, const char* idName, const TMandant& mandant)
{
    TXMLNode* node = Add(parent, container);
    AddText(node, idName, mandant.ID());
    AddText(node, QuorvaConst::BSNR, mandant.BSNR());
    AddText(node, QuorvaConst::Name, mandant.DisplayString());
    TXMLNode* address = AddAddress(node, mandant.Strasse(), mandant.Plz(), mandant.Ort(), mandant.Telefon());
    AddText(address, QuorvaConst::Email, mandant.Email());
}

struct TTestFlag
{
    const char* Name;
    // A pointer to the getter, not a value: the table is constant and BuildDocument applies it to
    // the form of the current order.
    const bool& (TLaborauftrag::*Value)() const;
};

// The tests of the form in document order.
const TTestFlag TestFlags[] = {
    {QuorvaConst::GroßesBlutbild, &TLaborauftrag::GroßesBlutbild},
    {QuorvaConst::KleinesBlutbild, &TLaborauftrag::KleinesBlutbild},
    {QuorvaConst::HbA1c, &TLaborauftrag::HbA1c},
    {QuorvaConst::Retikulozyten, &TLaborauftrag::Retikulozyten},
    {QuorvaConst::Blutsenkung, &TLaborauftrag::Blutsenkung},
    {QuorvaConst::Harnstreifentest32880, &TLaborauftrag::Harnstreifentest32880},
    {QuorvaConst::NüchternPlasmaglukose32881, &TLaborauftrag::NüchternPlasmaGlukose32881},
    {QuorvaConst::Lipidprofil32882, &TLaborauftrag::Lipidprofil32882},
    {QuorvaConst::AlkalischePhosphatase, &TLaborauftrag::AlkalischePhosphatase},
    {QuorvaConst::Amylase, &TLaborauftrag::Amylase},
    {QuorvaConst::asl, &TLaborauftrag::ASL},
    {QuorvaConst::BilirubinDirekt, &TLaborauftrag::BilirubinDirekt},
    {QuorvaConst::BilirubinGesamt, &TLaborauftrag::BilirubinGesamt},
    {QuorvaConst::Calcium, &TLaborauftrag::Calcium},
    {QuorvaConst::Cholesterin, &TLaborauftrag::Cholesterin},
    {QuorvaConst::Chollinesterase, &TLaborauftrag::Chollinesterase},
    {QuorvaConst::CH, &TLaborauftrag::CK},
    {QuorvaConst::CRP, &TLaborauftrag::CRP},
    {QuorvaConst::Eisen, &TLaborauftrag::Eisen},
    {QuorvaConst::EiweißElektrophorese, &TLaborauftrag::EiweißElektrophorese},
    {QuorvaConst::eiweißgesamt, &TLaborauftrag::EiweißGesamt},
    {QuorvaConst::GammaGT, &TLaborauftrag::GammaGT},
    {QuorvaConst::Glukose, &TLaborauftrag::Glukose},
    {QuorvaConst::Gotasat, &TLaborauftrag::GOTASAT},
    {QuorvaConst::GPTALAT, &TLaborauftrag::GPTALAT},
    {QuorvaConst::Harnsäure, &TLaborauftrag::Harnsäure},
    {QuorvaConst::Harnstoff, &TLaborauftrag::Harnstoff},
    {QuorvaConst::HDLCholesterin, &TLaborauftrag::HDLCholesterin},
    {QuorvaConst::IgA, &TLaborauftrag::IgA},
    {QuorvaConst::IgG, &TLaborauftrag::IgG},
    {QuorvaConst::IgM, &TLaborauftrag::IgM},
    {QuorvaConst::Kalium, &TLaborauftrag::Kalium},
    {QuorvaConst::Kreatinin, &TLaborauftrag::Kreatinin},
    {QuorvaConst::KreatininClearance, &TLaborauftrag::KreatininClearance},
    {QuorvaConst::LDH, &TLaborauftrag::LDH},
    {QuorvaConst::LDHCholesterin, &TLaborauftrag::LDHCholesterin},
    {QuorvaConst::Lipase, &TLaborauftrag::Lipase},
    {QuorvaConst::Natrium, &TLaborauftrag::Natrium},
    {QuorvaConst::OPVorbereitung32125, &TLaborauftrag::OPVorbereitung32125},
    {QuorvaConst::PhosphatAnorganisch, &TLaborauftrag::PhosphatAnorganisch},
    {QuorvaConst::Transferrin, &TLaborauftrag::Transferrin},
    {QuorvaConst::Triglyceride, &TLaborauftrag::Triglyceride},
    {QuorvaConst::TSH, &TLaborauftrag::TSH},
    {QuorvaConst::Glukose1, &TLaborauftrag::Glukose1},
    {QuorvaConst::Glukose2, &TLaborauftrag::Glukose2},
    {QuorvaConst::Glukose3, &TLaborauftrag::Glukose3},
    {QuorvaConst::Glukose4, &TLaborauftrag::Glukose4},
    {QuorvaConst::Status, &TLaborauftrag::Status},
    {QuorvaConst::Mikroalbumin, &TLaborauftrag::Mikroalbumin},
    {QuorvaConst::GlukoseUrin, &TLaborauftrag::GlukoseUrin},
    {QuorvaConst::Sediment, &TLaborauftrag::Sediment},
    {QuorvaConst::Quick, &TLaborauftrag::Quick},
    {QuorvaConst::QuickUnterMarcumarTherapie, &TLaborauftrag::QuickUnterMarcumarTherapie},
    {QuorvaConst::Thrombinzeit, &TLaborauftrag::Thrombinzeit},
    {QuorvaConst::PTT, &TLaborauftrag::PTT},
    {QuorvaConst::Sonstiges, &TLaborauftrag::Sonstiges},
};
// A row added or lost by accident stops the build. The number does not guard the order of the rows
// or the pairing of name and getter.
static_assert(std::size(TestFlags) == 56);

QByteArray CreateModeText(TCreateMode mode)
{
    switch (mode) {
    case CreateModeAutomatic:
        return QuorvaConst::Automatic;
    case CreateModeManuel:
        return QuorvaConst::Manuel;
    }
    // Reached for a value that matches neither case; the element is then written with an empty
    // text.
    return {};
}

// Needs a job with a Laborauftrag, as the pointer is followed unchecked. The free text is a
// parameter of its own, not read from the form, so that TDocumentInSlices can have a mark put in
// its place.
void BuildDocument(TXMLNode* root, const TReceiveJob& job, const QByteArray& freeText,
                   const TMandant& receiver, const TMandant& sender, const TPatient& patient)
{
    const TLaborauftrag& form = *job.Laborauftrag();
    AddText(root, QuorvaConst::MessageID, job.MessageID());
    AddText(root, QuorvaConst::MessageMode, QuorvaConst::Laborauftrag);
    AddDateTime(root, QuorvaConst::MessageDateTime, Clock::Now());
    AddText(root, QuorvaConst::ApplicationName, QuorvaConst::Quorvex);

    TXMLNode* command = Add(root, QuorvaConst::Command);
    AddText(command, QuorvaConst::CommandText, QuorvaConst::Laborauftrag);
    AddText(command, QuorvaConst::SenderID, sender.ID());
    AddText(command, QuorvaConst::PatientID, patient.ID());
    // Here and in the header the receiver's identifier comes from the job, whereas the Receiver
    // block below carries the ID of the local Mandant.
    AddText(command, QuorvaConst::ReceiverID, job.TeilnehmerID());

    TXMLNode* document = Add(root, QuorvaConst::Document);
    AddText(document, QuorvaConst::CreateMode, CreateModeText(job.CreateMode()));

    TXMLNode* header = Add(document, QuorvaConst::Header);
    AddText(header, QuorvaConst::DocumentID, job.SendJobID());
    AddText(header, QuorvaConst::SenderID, sender.ID());
    AddText(header, QuorvaConst::PatientID, patient.ID());
    AddText(header, QuorvaConst::ReceiverID, job.TeilnehmerID());
    TXMLNode* originator = Add(header, QuorvaConst::Originator);
    AddText(originator, QuorvaConst::SenderID, sender.ID());
    AddText(originator, QuorvaConst::Givenname, sender.DisplayString());
    AddPractice(header, QuorvaConst::Provider, QuorvaConst::SenderID, sender);
    AddPractice(header, QuorvaConst::Receiver, QuorvaConst::ReceiverID, receiver);
    TXMLNode* patientNode = Add(header, QuorvaConst::Patient);
    AddText(patientNode, QuorvaConst::PatientID, patient.ID());
    AddText(patientNode, QuorvaConst::PVSID, patient.AISID());
    AddText(patientNode, QuorvaConst::Givenname, patient.Vorname());
    AddText(patientNode, QuorvaConst::Familyname, patient.Nachname());
    AddText(patientNode, QuorvaConst::Prefix, patient.Titel());
    AddText(patientNode, QuorvaConst::Sex, patient.Geschlecht());
    AddDateTime(patientNode, QuorvaConst::Birthday, DatePart(patient.Geburtsdatum()));
    AddText(patientNode, QuorvaConst::PolicyNumber, patient.VersichertenNummer());
    AddAddress(patientNode, patient.Strasse(), patient.Plz(), patient.Ort(), patient.Telefon());

    TXMLNode* order = Add(document, QuorvaConst::Laborauftrag);
    AddText(order, QuorvaConst::FormularTyp, form.FormularTyp());
    AddText(order, QuorvaConst::AuftragsNummer, job.Auftragsnummer());
    AddText(order, QuorvaConst::Insurancename, form.Krankenkasse());
    AddText(order, QuorvaConst::InsuranceID, form.Kostenträgerkennung());
    AddText(order, QuorvaConst::InsuranceState, form.VersichertenStatus());
    // Policy number and sex appear twice in the document: here as the order form states them, in
    // the patient block as the patient record does.
    AddText(order, QuorvaConst::PolicyNumber, form.VersichertenNummer());
    AddText(order, QuorvaConst::BSNR, form.BSNR());
    AddText(order, QuorvaConst::LANR, form.LANR());
    AddDateTime(order, QuorvaConst::AuftragsDatum, DatePart(form.Auftragsdatum()));
    AddFlag(order, QuorvaConst::Kurativ, form.Kurativ());
    AddFlag(order, QuorvaConst::Präventiv, form.Präventiv());
    AddFlag(order, QuorvaConst::BeiBelegärtzlicherBehandlung, form.BeiBelegärtzlicherBehandlung());
    AddFlag(order, QuorvaConst::UnfallUnfallfolgen, form.UnfallUnfallfolgen());
    AddText(order, QuorvaConst::KnappschaftsKennziffer, form.KnappschaftsKennziffer());
    AddText(order, QuorvaConst::Sex, form.Geschlecht());
    AddText(order, QuorvaConst::SSW, form.SSW());
    AddText(order, QuorvaConst::ZusätzlicheAngabenZurUntersuchung, freeText);
    AddDateTime(order, QuorvaConst::AbnahmeDatum, DatePart(form.AbnahmeDatum()));
    AddDateTime(order, QuorvaConst::AbnahmeZeit, TimePart(form.AbnahmeZeit()));
    AddFlag(order, QuorvaConst::BefundEilt, form.BefundEilt());
    // Each test gets its element whether it was ordered or not.
    for (const TTestFlag& flag : TestFlags)
        AddFlag(order, flag.Name, (form.*flag.Value)());
}

} // namespace

QUORVEX_FIELDS(TLDTManager)
{
    return {};
}

TLDTManager::TLDTManager()
{
    // Makes the encoding known by its identifier before MakeLaborauftrag asks a document for it.
    TStringAdapter::RegisterAdapter(AdapterClassOf<TLatin1Adapter>());
}

TLDTManager::~TLDTManager() = default;

// The order must have a Laborauftrag. The tree is not asked for and goes away with the call, and
// left-out characters are reported here because MakeLaborauftrag only counts them.
QByteArray TLDTManager::GenerateLaborauftrag(const TReceiveJob& ReceiveJob) const
{
    qsizetype leftOut = 0;
    const QByteArray text = MakeLaborauftrag(
        ReceiveJob, ReceiveJob.Laborauftrag()->ZusätzlicheAngabenZuUntersuchung(), nullptr, &leftOut);
    ReportLeftOut(ReceiveJob.Auftragsnummer(), ReceiveJob.ID(), leftOut);
    return text;
}

// Shared by the one-piece and the sliced way. LeftOut must not be null, while Document may be; it
// receives the tree only on success. A missing party and an exception both give an empty text, so
// a caller cannot tell them apart by the result.
QByteArray TLDTManager::MakeLaborauftrag(const TReceiveJob& ReceiveJob, const QByteArray& FreeText,
                                         std::unique_ptr<TXMLLib>* Document, qsizetype* LeftOut) const
{
    *LeftOut = 0;
    // The receiver is the first entry of the local Mandanten, while sender and patient are looked
    // up in the Receiver tables by the identifiers the job carries.
    const TMandant* receiver = Mandanten ? Mandanten->FirstMandant() : nullptr;
    if (!receiver) {
        Trace(QStringLiteral("TLDTManager.GenerateLaborauftrag... kein Mandant angelegt!"));
        return {};
    }
    const TMandant* sender =
        ReceiverMandanten ? ReceiverMandanten->MandantOfID(ReceiveJob.MandantenID()) : nullptr;
    if (!sender) {
        Trace(QStringLiteral("TLDTManager.GenerateLaborauftrag... ReceiverMandant = nil! ") +
              CodePage::AnsiToUnicode(ReceiveJob.MandantenID()));
        return {};
    }
    const TPatient* patient =
        ReceiverPatienten ? ReceiverPatienten->PatientOfID(ReceiveJob.PatientenID()) : nullptr;
    if (!patient) {
        Trace(QStringLiteral("TLDTManager.GenerateLaborauftrag... ReceiverPatient = nil! ") +
              CodePage::AnsiToUnicode(ReceiveJob.PatientenID()));
        return {};
    }
    try {
        auto doc = std::make_unique<TXMLLib>();
        doc->SetEncodingID(TLatin1Adapter::EncodingIDOf());
        TXMLNode* root = nullptr;
        doc->CreatePathAndNode(QString::fromUtf8(QuorvaConst::Quorvex), root);
        BuildDocument(root, ReceiveJob, FreeText, *receiver, *sender, *patient);
        // The text is a separate byte array, so it stays valid whether the tree is handed on below
        // or destroyed at the end of the block.
        const QByteArray text = doc->ToString();
        *LeftOut = doc->LeftOutCharacters();
        Trace(QStringLiteral("XML-Laborstring erzeugt..."));
        if (Document)
            *Document = std::move(doc);
        return text;
    } catch (const std::exception& e) {
        // An exception derived from std::exception stops here and ends as a message and an empty
        // text, so callers need no handler of their own for it.
        Report(ptException,
               QStringLiteral("TLDTManager.GenerateLaborauftrag... ") + QString::fromUtf8(e.what()));
        return {};
    }
}

// Destroying the unique_ptr to TXMLLib needs the complete type, which is included here.
TLDTManager::TDocumentInSlices::TDocumentInSlices() = default;
TLDTManager::TDocumentInSlices::~TDocumentInSlices() = default;

// Has the document made with a mark in place of the free text and splits it there: FOut keeps the
// start, FTail the end, and Step fills the text in between. Returns false when no document could
// be made. FText holds the text not yet encoded, FAt how much of it is done.
bool TLDTManager::TDocumentInSlices::Start(const TLDTManager& Manager, const TReceiveJob& ReceiveJob)
{
    FText = ReceiveJob.Laborauftrag()->ZusätzlicheAngabenZuUntersuchung();
    FAt = 0;
    FTail.clear();
    // A mark that no field of a sender holds, where the free text goes: a
    // document that has it more than once or not at all is made in one piece.
    QByteArray mark = "Q" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) +
                      QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    // The mark has only letters and digits, which need no entity, so it is found unchanged in the
    // finished text. FLeftOut then covers the rest of the document, without the free text.
    FOut = Manager.MakeLaborauftrag(ReceiveJob, mark, &FDocument, &FLeftOut);
    if (FOut.isEmpty()) {
        FDocument.reset();
        FText.clear();
        return false;
    }
    const qsizetype at = FOut.indexOf(mark);
    if (at < 0 || FOut.indexOf(mark, at + mark.size()) >= 0 || !FDocument->Root()) {
        // With FDocument gone, the first Step reports completion at once and FOut already holds
        // the whole document. GenerateLaborauftrag has then made the entry on left-out characters
        // itself.
        FDocument.reset();
        FText.clear();
        FOut = Manager.GenerateLaborauftrag(ReceiveJob);
        return !FOut.isEmpty();
    }
    // Copies for the final message, since Step is not given the job.
    FAuftragsnummer = ReceiveJob.Auftragsnummer();
    FID = ReceiveJob.ID();
    FTail = FOut.mid(at + mark.size());
    FOut.truncate(at);
    // Room for the case that each byte of the free text stays one byte. Step checks this before
    // each append and moves to a larger buffer when entities need more.
    FOut.reserve(at + FText.size() + FTail.size());
    // Where the free text begins in FOut; Step measures from here how much the text has grown by
    // encoding.
    FHead = at;
    FMoving = false;
    FLarger.clear();
    FEncoded.clear();
    return true;
}

// Does one slice of work and returns true when the document is complete. A call either encodes the
// next piece of free text or copies a piece of FOut to a larger buffer, so its cost stays near the
// slice size. Calling it again after the end is harmless.
bool TLDTManager::TDocumentInSlices::Step(qsizetype SliceBytes)
{
    if (!FDocument)
        return true;
    // At least one byte, because a size of zero or less would make no progress and a caller
    // looping until true would never finish.
    const qsizetype slice = std::max<qsizetype>(SliceBytes, 1);
    if (FMoving) {
        // The next slice of the document into its larger room.
        FLarger.append(FOut.constData() + FLarger.size(), std::min(slice, FOut.size() - FLarger.size()));
        // The size of FLarger is also the position of the copy: with 100 bytes and slices of 40,
        // three steps take 40, 40 and 20.
        if (FLarger.size() < FOut.size())
            return false;
        // The larger buffer takes over with its reserved room. The slice encoded before the move
        // is added now; FAt has already passed it, so it would be lost otherwise.
        FOut = std::exchange(FLarger, QByteArray());
        FOut += std::exchange(FEncoded, QByteArray());
        FMoving = false;
    } else {
        // Each character of an attribute value is encoded on its own, so the
        // text is encoded slice by slice as it would be whole.
        const qsizetype n = std::min(slice, FText.size() - FAt);
        QByteArray encoded;
        if (n > 0) {
            // Must exist before the encoding starts and be read before the block ends, as it
            // counts the characters left out meanwhile.
            const XMLLib::TLeftOutCount leftOut;
            encoded =
                XMLLib::EncodeText(FDocument->Root()->StringAdapter(), FText.mid(FAt, n), sdtAttributeValue);
            FLeftOut += leftOut.Count();
        }
        FAt += n;
        const qsizetype rest = FText.size() - FAt;
        // Example: head 100, text 5000 and tail 50 give room for about 5150. If the first 1000
        // bytes encode to 2000, then 2100 + 4000 + 50 exceeds it. The surplus is 1.0 per byte, so
        // the estimate is 2100 + 50 + 4000 + 250 + 8000 = 14400, which beats one and a half times
        // the old room, 7725.
        if (FOut.size() + encoded.size() + rest + FTail.size() > FOut.capacity()) {
            // More characters took entities than the room allowed for: an
            // append would copy the whole document in one step. It moves into
            // room for the rest, at twice the share of entities seen so far
            // (and a little more), a slice per step instead.
            const double extra =
                double(FOut.size() - FHead + encoded.size() - FAt) / double(std::max<qsizetype>(FAt, 1));
            // At least half as much again: entities that come late in the
            // text would otherwise move the document at nearly every slice.
            FLarger.reserve(std::max(FOut.capacity() + FOut.capacity() / 2,
                                     FOut.size() + encoded.size() + FTail.size() + rest + rest / 16 +
                                         qsizetype(2 * extra * double(rest))));
            // Kept aside, because appending it now would cause the very copy in one step that is
            // to be avoided.
            FEncoded = std::move(encoded);
            FMoving = true;
            return false;
        }
        // Fits without a new allocation: the check above counted this slice, the rest and the
        // tail.
        FOut += encoded;
    }
    // Reached after a finished move too, so the last slice may complete the document in the same
    // step. An empty free text gets here on the first call.
    if (FAt < FText.size())
        return false;
    // The tail goes on only once the whole text is in; its room was part of each check.
    FOut += FTail;
    FTail.clear();
    FText.clear();
    // Marks the work as done: later calls return at the top, so the entry on left-out characters
    // is made once.
    FDocument.reset();
    ReportLeftOut(FAuftragsnummer, FID, FLeftOut);
    return true;
}

// Folder may end in a slash or not: "/kis" and "/kis/" both give "/kis/<ID>.xml".
QString TLDTManager::LaborauftragFileName(const QString& Folder, const QByteArray& ReceiveJobID)
{
    QString name = Folder;
    if (!name.endsWith(QLatin1Char('/')))
        name += QLatin1Char('/');
    return name + CodePage::AnsiToUnicode(ReceiveJobID) + QStringLiteral(".xml");
}

// Lies in the same folder as the final file, so publishing is a rename within one directory. The
// leading dot and the other ending keep it apart from finished orders.
QString TLDTManager::StagedFileName(const QString& Folder, const QByteArray& ReceiveJobID)
{
    return Folder + QStringLiteral("/.") + CodePage::AnsiToUnicode(ReceiveJobID) + QStringLiteral(".part");
}

// Second half of a staged write: renames the file that WriteLaborauftragFile left under its staged
// name. A repeated call does no harm, since without a staged file it returns NoFolder.
TKISOrderResult TLDTManager::PublishLaborauftragFile(const QByteArray& ReceiveJobID, bool SyncFolder) const
{
    const QString folder = ServiceOptions ? ServiceOptions->PfadZumKIS() : QString();
    // NoFolder also answers an identifier that is no GUID text; such an order cannot have been
    // staged, as WriteLaborauftragFile refuses it.
    if (folder.isEmpty() || !WMisc::IsGUIDText(ReceiveJobID))
        return TKISOrderResult::NoFolder;
    const QString staged = StagedFileName(folder, ReceiveJobID);
    const QString target = LaborauftragFileName(folder, ReceiveJobID);
    QString error;
    if (FileSystem::RenameReplacing(staged, target, &error) != FileSystem::TRenameResult::Renamed) {
        // Nothing staged: handed over already.
        if (!QFileInfo::exists(staged))
            return TKISOrderResult::NoFolder;
        Report(ptError, QStringLiteral("TLDTManager.PublishLaborauftragFile... ") + target +
                            QStringLiteral(": ") + error);
        return TKISOrderResult::Failed;
    }
    // The rename changes the directory, so the directory itself has to be flushed for the new name
    // to last through a power failure. A caller that publishes several files can pass false and
    // sync once at the end.
    if (SyncFolder)
        FileSystem::SyncFolder(folder);
    return TKISOrderResult::Written;
}

// Staged selects the temporary name that PublishLaborauftragFile expects, Batch collects the file
// instead of writing it here, and Document supplies a text made earlier, for example in slices.
// Without Document, the job needs its Laborauftrag, because the text is generated here.
TKISOrderResult TLDTManager::WriteLaborauftragFile(const TReceiveJob& ReceiveJob, QString* FileName,
                                                   bool Staged, FileSystem::TAtomicFileBatch* Batch,
                                                   const QByteArray* Document) const
{
    const QString folder = ServiceOptions ? ServiceOptions->PfadZumKIS() : QString();
    if (folder.isEmpty())
        return TKISOrderResult::NoFolder;
    const QString method = QStringLiteral("TLDTManager.WriteLaborauftragFile... ");
    // The identifier names the file: anything but 32 hex digits could point
    // outside the folder.
    if (!WMisc::IsGUIDText(ReceiveJob.ID())) {
        // Percent encoding makes control characters and other odd bytes of the bad identifier
        // readable in the message.
        Report(ptError, method + QStringLiteral("ungültige Kennung des Auftrags: ") +
                            CodePage::AnsiToUnicode(ReceiveJob.ID().toPercentEncoding()));
        return TKISOrderResult::Failed;
    }
    const QString target =
        Staged ? StagedFileName(folder, ReceiveJob.ID()) : LaborauftragFileName(folder, ReceiveJob.ID());
    // Set before anything is written, so it can name a file that was not made when the result is
    // Failed. It stays untouched when no folder is set or the identifier is refused.
    if (FileName)
        *FileName = target;
    // Creates the folder if needed and tests that it can be written to. It makes its own entry on
    // failure, telling a folder without write permission from a missing one, so its callers just
    // return.
    const auto folderMade = [&] {
        if (FilesAndFoldersUtils::ForceFolder(folder) && FileSystem::MayWriteIn(folder))
            return true;
        if (FilesAndFoldersUtils::FolderExists(folder)) {
            Report(ptError, method + FilesAndFoldersUtils::NotWritableText(folder) +
                                QStringLiteral(", Auftrag wird nicht übergeben!"));
            return false;
        }
        Report(ptError, method + QStringLiteral("Ordner ") + folder +
                            QStringLiteral(" fehlt, Auftrag wird nicht übergeben!"));
        return false;
    };
    // Into a batch, the folder is looked at only when the file cannot be
    // made: one look less for each order.
    if (!Batch && !folderMade())
        return TKISOrderResult::Failed;
    const QByteArray text = Document ? *Document : GenerateLaborauftrag(ReceiveJob);
    // Catches a failed generation as well as an empty Document passed in; no empty file is ever
    // handed over.
    if (text.isEmpty()) {
        Report(ptError, method + QStringLiteral("Auftrag ") + target +
                            QStringLiteral(" kann nicht erzeugt werden (Mandant oder Patient fehlt)!"));
        return TKISOrderResult::Failed;
    }
    if (Batch) {
        QString error;
        // Written means here that the batch has accepted the file.
        if (Batch->StartAdd(target, text, &error))
            return TKISOrderResult::Written;
        // A second try makes sense only if the folder was the cause. If it exists and is writable,
        // the first error is reported as it stands; after a second failed try, the message carries
        // the error passed to that call.
        if (!FilesAndFoldersUtils::FolderExists(folder) || !FileSystem::MayWriteIn(folder)) {
            if (!folderMade())
                return TKISOrderResult::Failed;
            if (Batch->StartAdd(target, text, &error))
                return TKISOrderResult::Written;
        }
        Report(ptError, method + target + QStringLiteral(": ") + error);
        return TKISOrderResult::Failed;
    }
    // The way without a batch: the folder was already checked above, before the document was made.
    if (!Str2File(text, target))
        return TKISOrderResult::Failed;
    return TKISOrderResult::Written;
}
