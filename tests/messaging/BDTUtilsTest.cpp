/*
 * Exercises TBDTDatei, which turns files of length-prefixed lines into records with fields, and
 * the classes of those records and fields. Most reading tests feed bytes or a temporary file to a
 * loader, flatten the result with Records and compare it with expected texts; bad input is checked
 * through the captured protocol. There are four ways to read: the whole file, loose lines as one
 * record, record by record, and line by line with a single record held. The step readers must be
 * opened first and are then called until they return null. Further tests cover values, lookups,
 * writing, counting, memory and progress.
 */
#include "messaging/BDTUtils.h"

#include "core/ProgressManagerUtils.h"
#include "core/ProtocolUtils.h"
#include "tests/messaging/XdtTestSupport.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/ProtocolCapture.h"
#include "tests/support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

using TestSupport::DateTime;
using TestSupport::Hex;
using XdtTest::Line;
using XdtTest::Lines;

namespace {

// What a test compares: each record as its type and its fields as "id=value".
struct TRecordText
{
    QByteArray Type;
    QByteArrayList Fields;
    // Needed to compare whole vectors of records with EXPECT_EQ.
    bool operator==(const TRecordText&) const = default;
};

// GoogleTest finds this function by the type of its argument and uses it for failure messages, so
// a record shows as 6100[3101=Muster] and not as raw bytes.
void PrintTo(const TRecordText& r, std::ostream* os)
{
    *os << r.Type.toStdString() << "[" << r.Fields.join(", ").toStdString() << "]";
}

// Copies all texts out of the file object, so the result stays valid after the object is gone or
// has changed.
std::vector<TRecordText> Records(const TBDTDatei& datei)
{
    std::vector<TRecordText> out;
    for (int s = 0; s < datei.BDTSaetze()->Count(); ++s) {
        const TBDTSatz* satz = datei.BDTSaetze()->GetItem(s);
        TRecordText r{satz->Wert(), {}};
        for (int f = 0; f < satz->BDTFelder()->Count(); ++f)
            r.Fields << satz->BDTFelder()->GetItem(f)->Kennung() + "=" +
                            satz->BDTFelder()->GetItem(f)->Wert();
        out.push_back(r);
    }
    return out;
}

std::vector<TRecordText> ParseBytes(const QByteArray& bytes, TCharCode code = ccAutoDetect,
                                    bool onlyHeader = false)
{
    TTempFolder folder;
    TBDTDatei datei;
    // EXPECT and not ASSERT, because a fatal assertion can only be used in functions without a
    // return value. After a failed load, whatever was read is still returned and compared.
    EXPECT_TRUE(datei.LoadBDTFile(folder.Write("f.bdt", bytes), onlyHeader, code));
    return Records(datei);
}

QByteArray AllHighBytes()
{
    QByteArray bytes;
    // The counter is an int on purpose: a char could not go past 0xFF, so the loop would not end.
    for (int b = 0x80; b <= 0xFF; ++b)
        bytes += char(b);
    return bytes;
}

// The code page 437 positions of the umlauts, accents and signs, with the
// system code page byte of the character each stands for.
QByteArray Cp437HighBytesAsAnsi()
{
    // Starts with each byte standing for itself. Positions that the map does not name therefore
    // stay as they are.
    QByteArray bytes = AllHighBytes();
    const std::pair<int, int> map[] = {
        {0x80, 0xC7}, {0x81, 0xFC}, {0x82, 0xE9}, {0x83, 0xE2}, {0x84, 0xE4}, {0x85, 0xE0}, {0x86, 0xE5},
        {0x87, 0xE7}, {0x88, 0xEA}, {0x89, 0xEB}, {0x8A, 0xE8}, {0x8B, 0xEF}, {0x8C, 0xEE}, {0x8D, 0xEC},
        {0x8E, 0xC4}, {0x8F, 0xC5}, {0x90, 0xC9}, {0x91, 0xE6}, {0x92, 0xC6}, {0x93, 0xF4}, {0x94, 0xF6},
        {0x95, 0xF2}, {0x96, 0xFB}, {0x97, 0xF9}, {0x98, 0xFF}, {0x99, 0xD6}, {0x9A, 0xDC}, {0x9C, 0xA3},
        {0xA0, 0xE1}, {0xA1, 0xED}, {0xA2, 0xF3}, {0xA3, 0xFA}, {0xA4, 0xF1}, {0xA5, 0xD1}, {0xA6, 0xAA},
        {0xA7, 0xBA}, {0xA8, 0xBF}, {0xAA, 0xAC}, {0xAB, 0xBD}, {0xAC, 0xBC}, {0xAD, 0xA1}, {0xAE, 0xAB},
        {0xAF, 0xBB}, {0xE1, 0xDF}, {0xE6, 0xB5}, {0xF8, 0xB0},
    };
    // The array starts at 0x80, so the byte 0x84 is found at index 4, where it becomes 0xE4.
    for (const auto& [from, to] : map)
        bytes[from - 0x80] = char(to);
    return bytes;
}

} // namespace

// ---------------------------------------------------------------------------
// Reading the line format

TEST(BDTUtils, LinesBecomeRecordsAndFields)
{
    // The three digits at the start count the whole line with its CR and LF: "0153101Muster" has 3
    // + 4 + 6 characters and 2 for the line end, which makes 15. A line with id 8000 opens a
    // record and the lines after it become its fields.
    const struct
    {
        const char* name;
        QByteArray bytes;
        std::vector<TRecordText> records;
    } cases[] = {
        {"the format's own example", "01380006100\r\n0153101Muster\r\n", {{"6100", {"3101=Muster"}}}},
        {"two records",
         Lines({{"8000", "6100"}, {"3101", "A"}, {"8000", "6200"}, {"6220", "B"}}),
         {{"6100", {"3101=A"}}, {"6200", {"6220=B"}}}},
        {"lines before the first record are dropped",
         Lines({{"9206", "x"}, {"8000", "6100"}, {"3102", "E"}}),
         {{"6100", {"3102=E"}}}},
        {"no record line: no record", Lines({{"3101", "Muster"}}), {}},
        {"empty file", "", {}},
        {"LF alone and CR alone end lines too",
         "01380006100\n0153101Muster\r0143102Erik\r\n",
         {{"6100", {"3101=Muster", "3102=Erik"}}}},
        {"last line without line end", "01380006100\r\n0153101Muster", {{"6100", {"3101=Muster"}}}},
        {"a blank line is a field with empty id and value",
         "01380006100\r\n\r\n0153101Muster\r\n",
         {{"6100", {"=", "3101=Muster"}}}},
        {"an unknown id is a field like any other",
         Lines({{"8000", "6100"}, {"1234", "x"}}),
         {{"6100", {"1234=x"}}}},
        {"empty and space-only values stay as they are",
         Lines({{"8000", "6100"}, {"3101", ""}, {"3102", "   "}}),
         {{"6100", {"3101=", "3102=   "}}}},
        {"a repeated id is kept twice",
         Lines({{"8000", "6100"}, {"3101", "A"}, {"3101", "B"}}),
         {{"6100", {"3101=A", "3101=B"}}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseBytes(c.bytes), c.records) << c.name;
}

TEST(BDTUtils, ValuesAreCutAfter4096Characters)
{
    TBDTDatei datei;
    // The lines are handed over as a list, without a file. The prefix 999 is the largest that
    // three digits can show and cannot state the length of 5007 characters, but the value is read
    // all the same and cut.
    const QByteArrayList lines = {"01380006100", "9993101" + QByteArray(5000, 'x')};
    ASSERT_TRUE(datei.Parse(&lines, false, false));
    EXPECT_EQ(datei.BDTSaetze()->GetItem(0)->BDTFelder()->GetItem(0)->Wert(), QByteArray(4096, 'x'));
    // Without a list the parse fails and does not touch the records read before.
    EXPECT_FALSE(datei.Parse(nullptr, false, false));
}

// The parse reports its progress every 100 lines to an attached bar.
TEST(BDTUtils, ParseReportsProgress)
{
    // Writes down each call as a text, so that both the calls and their order can be checked.
    struct TBar : TProgressBarLink
    {
        QStringList Calls;
        int Min = 0;
        void SetVisible(bool Visible) override { Calls << (Visible ? "show" : "hide"); }
        void SetRange(int aMin, int aMax) override
        {
            Min = aMin;
            Calls << QString("range %1-%2").arg(aMin).arg(aMax);
        }
        // Gives back what SetRange stored, as a real bar would.
        int Minimum() const override { return Min; }
        void SetPosition(int Position) override { Calls << QString("at %1").arg(Position); }
        void SetHint(const QString& Hint) override { Calls << "hint " + Hint; }
    } bar;
    ASSERT_NE(ProgressManager, nullptr);
    ProgressManager->AttachBar(&bar);
    // One record line and 249 fields make 250 lines, which explains the range and why 200 is the
    // last full hundred.
    QByteArrayList lines = {"01380006100"};
    for (int i = 1; i < 250; ++i)
        lines << "0143101abc";
    TBDTDatei datei;
    // The name serves as the hint of the bar, since a parse from a list has no file to take it
    // from.
    datei.SetFileName("f.bdt");
    EXPECT_TRUE(datei.Parse(&lines, false, false));
    // The manager is global and holds a pointer to a local object, so the bar is detached before
    // it goes out of scope.
    ProgressManager->AttachBar(nullptr);
    const QString calls = bar.Calls.join('|');
    for (const char* call : {"range 0-250", "at 0", "at 100", "at 200", "hint f.bdt"})
        EXPECT_TRUE(bar.Calls.contains(call)) << call << " in " << calls.toStdString();
    // A position between the hundreds would mean that the bar is moved more often than intended.
    EXPECT_FALSE(bar.Calls.contains("at 50")) << calls.toStdString();
    // Hidden once, after the last position.
    EXPECT_EQ(bar.Calls.count("hide"), 1);
    EXPECT_GT(bar.Calls.indexOf("hide"), bar.Calls.indexOf("at 200")) << calls.toStdString();
}

// A bad line is read as the format says (id in characters 4-7) and reported
// with its line number; the lines after it are still read.
TEST(BDTUtils, BadLinesAreReportedAndReadOn)
{
    // Traced for the missing prefix: "3101Muster" is cut by position into the length "310", the id
    // "1Mus" and the value "ter". The line has 10 characters and 2 for its end, so the report
    // names 12. In "0093" a single character is left for the id, which gives "3" with an empty
    // value.
    const struct
    {
        const char* name;
        QByteArray badLine;
        QByteArray field; // what the bad line becomes
        QString reason;   // how the report ends
    } cases[] = {
        {"length prefix too small", "0103101Muster", "3101=Muster",
         "Längenangabe \"010\" passt nicht zur Zeilenlänge 15"},
        {"length prefix too large", "0993101Muster", "3101=Muster",
         "Längenangabe \"099\" passt nicht zur Zeilenlänge 15"},
        {"length prefix not a number", "ab53101Muster", "3101=Muster",
         "Längenangabe \"ab5\" passt nicht zur Zeilenlänge 15"},
        {"missing length prefix", "3101Muster", "1Mus=ter",
         "Längenangabe \"310\" passt nicht zur Zeilenlänge 12"},
        {"id not a number", "015310xMuster", "310x=Muster", "Feldkennung \"310x\" ist keine Zahl"},
        {"a line too short for an id", "0093", "3=", "Zeile ist zu kurz (4 Zeichen)"},
        {"a blank line", "", "=", "Zeile ist zu kurz (0 Zeichen)"},
    };
    for (const auto& c : cases) {
        TProtocolCapture protocol;
        // The bad line stands between two good ones. Being second it has to be reported as Zeile
        // 2, and the field after it proves that the reading went on.
        const QByteArray bytes = Line("8000", "6100") + c.badLine + "\r\n" + Line("3102", "Erika");
        EXPECT_EQ(ParseBytes(bytes), (std::vector<TRecordText>{{"6100", {c.field, "3102=Erika"}}})) << c.name;
        // One bad line gives one entry, even where more than one thing is wrong with it. It also
        // guards the access by index below.
        ASSERT_EQ(protocol.Entries().size(), 1u)
            << c.name << ": " << protocol.Texts().join('|').toStdString();
        EXPECT_EQ(protocol.Entries()[0].Type, ptError);
        const QString text = protocol.Entries()[0].Text;
        EXPECT_TRUE(text.startsWith("TBDTDatei.Parse... Datei ")) << text.toStdString();
        EXPECT_TRUE(text.endsWith("f.bdt Zeile 2: " + c.reason)) << text.toStdString();
    }
}

TEST(BDTUtils, CleanFilesAndATrailingEndOfFileMarkAreNotReported)
{
    TProtocolCapture protocol;
    // The byte 0x1A is the end-of-file mark of DOS programs. Read as a line it would be too short
    // and would be reported.
    ParseBytes(Lines({{"8000", "0020"}, {"9106", "3"}, {"8000", "6100"}, {"3101", "Muster"}}) + "\x1A");
    EXPECT_TRUE(protocol.Entries().empty()) << protocol.Texts().join('|').toStdString();
}

TEST(BDTUtils, ManyBadLinesGiveTenReportsAndACount)
{
    TProtocolCapture protocol;
    QByteArray bytes = Line("8000", "6100");
    // The prefix says 001 while the line has 8 characters and 2 for its end, so all 25 lines are
    // reported as wrong but still give a field.
    for (int i = 0; i < 25; ++i)
        bytes += "0013101x\r\n";
    const auto records = ParseBytes(bytes);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Fields.size(), 25);
    // Ten single reports and one with the count of the rest: 25 - 10 = 15.
    ASSERT_EQ(protocol.Entries().size(), 11u);
    EXPECT_TRUE(protocol.Entries()[9].Text.contains("Zeile 11:")) << protocol.Entries()[9].Text.toStdString();
    EXPECT_TRUE(protocol.Entries()[10].Text.endsWith(": 15 weitere fehlerhafte Zeilen"))
        << protocol.Entries()[10].Text.toStdString();
}

TEST(BDTUtils, ReportsOfBadLinesNameTheFileAsItIs)
{
    // Placeholders in a file name are not filled with the line number.
    TTempFolder folder;
    QByteArray bytes = Line("8000", "6100");
    // Eleven blank lines are one more than is reported singly, so both kinds of message appear and
    // both contain the file name.
    for (int i = 0; i < 11; ++i)
        bytes += "\r\n";
    const QString path = folder.Write("a%1b%3.bdt", bytes);
    const struct
    {
        // Each reader reports under the name of its own method, which is the start of the expected
        // text.
        QString method;
        std::function<void(TBDTDatei&)> read;
    } readers[] = {
        {"TBDTDatei.Parse", [&](TBDTDatei& d) { EXPECT_TRUE(d.LoadBDTFile(path, false, ccAutoDetect)); }},
        {"TBDTDatei.ParseNextBDTSatz",
         [&](TBDTDatei& d) {
             ASSERT_TRUE(d.LoadBDTFileEx(path, ccAutoDetect));
             // Read to the end, because this reader parses a record per call and the bad lines are
             // counted along the way.
             while (d.GetBDTSatz()) {
             }
         }},
        {"TBDTDatei.ParseNextBDTSatzDOS",
         [&](TBDTDatei& d) {
             ASSERT_TRUE(d.OpenBDTFileDOS(path, ccAutoDetect));
             while (d.GetBDTSatzDOS()) {
             }
             // The file stays open between the calls, so this reader has to be closed after the
             // last record.
             d.CloseBDTFileDOS();
         }},
    };
    for (const auto& r : readers) {
        TProtocolCapture protocol;
        TBDTDatei datei;
        r.read(datei);
        ASSERT_EQ(protocol.Entries().size(), 11u) << r.method.toStdString();
        EXPECT_EQ(protocol.Entries()[0].Text,
                  r.method + "... Datei " + path + " Zeile 2: Zeile ist zu kurz (0 Zeichen)");
        EXPECT_EQ(protocol.Entries()[10].Text,
                  r.method + "... Datei " + path + ": 1 weitere fehlerhafte Zeilen");
    }
}

// ---------------------------------------------------------------------------
// Character sets

TEST(BDTUtils, CharacterSetsConvertEveryHighByteAsTheSetFieldSays)
{
    const QByteArray high = AllHighBytes();
    // The characters whose codes the German 7-bit set uses for Ä, Ö, Ü, ä, ö, ü and ß, and "@",
    // which must stay itself.
    const QByteArray sevenBit = "[\\]{|}~@";
    const struct
    {
        const char* name;
        // The set in force before the first line. Several cases start with another set than the
        // field selects, so a set field without effect would show in the result.
        TCharCode start;
        QByteArray setField; // value of a "9106" line before the value; none when empty
        QByteArray value;
        QByteArray expected;
    } cases[] = {
        {"code page 437 by set field 2", ccAutoDetect, "2", high, Cp437HighBytesAsAnsi()},
        {"code page 437 from the start", ccASCII8, "", high, Cp437HighBytesAsAnsi()},
        {"7-bit German by set field 1", ccAutoDetect, "1", sevenBit + high,
         QByteArray("\xC4\xD6\xDC\xE4\xF6\xFC\xDF@") + high},
        {"7-bit German from the start", ccASCII7, "", sevenBit, "\xC4\xD6\xDC\xE4\xF6\xFC\xDF@"},
        {"ISO 8859-1 by set field 3", ccASCII8, "3", sevenBit + high, sevenBit + high},
        {"ISO 8859-15 by set field 4", ccASCII7, "4", sevenBit + high, sevenBit + high},
        {"Windows-1252 text read without conversion", ccAutoDetect, "", sevenBit + high, sevenBit + high},
        {"an unknown set value keeps the set in force", ccASCII8, "9", "\x81", "\xFC"},
    };
    for (const auto& c : cases) {
        // The set field belongs to the header, ahead of the record with the value, because it acts
        // on the lines that follow it.
        QByteArray bytes = Line("8000", "0020");
        if (!c.setField.isEmpty())
            bytes += Line("9106", c.setField);
        bytes += Line("8000", "6100") + Line("3101", c.value);
        const auto records = ParseBytes(bytes, c.start);
        // The value is looked up in the second record, so there must be two before the access by
        // index.
        ASSERT_EQ(records.size(), 2u) << c.name;
        // value(0) gives an empty text for a record without fields, which fails the comparison
        // instead of reading past the end.
        EXPECT_EQ(records[1].Fields.value(0), "3101=" + c.expected) << c.name;
    }
}

TEST(BDTUtils, SetFieldSwitchesOnlyTheLinesAfterIt)
{
    TBDTDatei datei;
    TTempFolder folder;
    // The same "[" stands before and after the set field. Under the 7-bit set it becomes \xC4;
    // after the switch to code page 437 it stays "[", and \x84 becomes \xE4.
    const QByteArray bytes =
        Lines({{"8000", "0020"}, {"3101", "["}, {"9106", "2"}, {"3102", "["}, {"3103", "\x84"}});
    ASSERT_TRUE(datei.LoadBDTFile(folder.Write("f.gdt", bytes), false, ccASCII7));
    EXPECT_EQ(Records(datei),
              (std::vector<TRecordText>{{"0020", {"3101=\xC4", "9106=2", "3102=[", "3103=\xE4"}}}));
    // After the reading the object keeps the set that was in force last, not the one it was
    // started with.
    EXPECT_EQ(datei.CharCode(), ccASCII8);
}

TEST(BDTUtils, ByteOrderMarksSelectUtf8AndUtf16)
{
    // Holds one character of each kind: ü and the euro sign exist in the system code page, as \xFC
    // and \x80, while the infinity sign does not.
    const QString text =
        QString::fromUtf8(Lines({{"8000", "6100"}, {"3101", "M\xC3\xBCller \xE2\x82\xAC \xE2\x88\x9E"}}));
    // The mark FF FE announces the low byte first, so each character is written low byte, then
    // high byte.
    const QByteArray utf16le = [&] {
        QByteArray b("\xFF\xFE");
        for (QChar c : text)
            b += char(c.unicode() & 0xFF), b += char(c.unicode() >> 8);
        return b;
    }();
    // The same text with the bytes of each character swapped, announced by FE FF.
    const QByteArray utf16be = [&] {
        QByteArray b("\xFE\xFF");
        for (QChar c : text)
            b += char(c.unicode() >> 8), b += char(c.unicode() & 0xFF);
        return b;
    }();
    // Characters the system code page cannot hold become "?".
    const std::vector<TRecordText> expected = {{"6100", {"3101=M\xFCller \x80 ?"}}};
    // All three files are read with ccAutoDetect and must give the same record, so the mark alone
    // decides on the encoding.
    EXPECT_EQ(ParseBytes("\xEF\xBB\xBF" + text.toUtf8()), expected);
    EXPECT_EQ(ParseBytes(utf16le), expected);
    EXPECT_EQ(ParseBytes(utf16be), expected);
}

// ---------------------------------------------------------------------------
// Header-only reading, record events, loose lines

TEST(BDTUtils, OnlyHeaderStopsAtTheFirstOtherRecordAndReportsEachRecordOnce)
{
    TTempFolder folder;
    // The final adt0 is a header record too, but it comes after 6100. It shows that the reading
    // stops there and does not merely skip the other records.
    const QByteArray bytes = Lines({{"8000", "con0"},
                                    {"9103", "01012024"},
                                    {"8000", "besa"},
                                    {"0201", "123"},
                                    {"8000", "6100"},
                                    {"3101", "Muster"},
                                    {"8000", "adt0"}});
    const QString file = folder.Write("f.bdt", bytes);

    TBDTDatei header;
    QByteArrayList seen;
    header.OnNewBDTSatz = [&](TBDTDatei* sender, TBDTSatz* satz) {
        EXPECT_EQ(sender, &header);
        // Notes the type with the number of fields at the time of the event. "con0/1" therefore
        // proves that the record was announced after its field had been read.
        seen << satz->Wert() + "/" + QByteArray::number(satz->BDTFelder()->Count());
    };
    EXPECT_TRUE(header.LoadBDTFile(file, true, ccAutoDetect));
    EXPECT_EQ(seen, (QByteArrayList{"con0/1", "besa/1"}));
    EXPECT_EQ(header.BDTSaetze()->Count(), 2);

    // The same file without the restriction: all four records come, including the adt0 after the
    // patient.
    TBDTDatei whole;
    seen.clear();
    whole.OnNewBDTSatz = [&](TBDTDatei*, TBDTSatz* satz) { seen << satz->Wert(); };
    EXPECT_TRUE(whole.LoadBDTFile(file, false, ccAutoDetect));
    EXPECT_EQ(seen, (QByteArrayList{"con0", "besa", "6100", "adt0"}));
}

TEST(BDTUtils, LooseLinesAreOneRecord6100)
{
    TTempFolder folder;
    TBDTDatei datei;
    // Although the lines hold no record line, the observer is told once, for the one record 6100
    // that takes them all.
    int events = 0;
    datei.OnNewBDTSatz = [&](TBDTDatei*, TBDTSatz*) { ++events; };
    TProtocolCapture protocol;
    // The character after the id separates it from the value, whatever it is: "3301=Muster" is
    // split like "3000 4711".
    ASSERT_TRUE(datei.LoadBDTFileOhneSätze(
        folder.Write("p.tmp", "3000 4711\r\n3301=Muster\r\n3103 01011980\r\n31x1 Erika\r\n"), ccAutoDetect));
    EXPECT_EQ(Records(datei), (std::vector<TRecordText>{
                                  {"6100", {"3000=4711", "3301=Muster", "3103=01011980", "31x1=Erika"}}}));
    EXPECT_EQ(events, 1);
    // A line whose id is no number is read and reported.
    ASSERT_EQ(protocol.Texts().size(), 1);
    EXPECT_EQ(protocol.Texts()[0], "TBDTDatei.Parse... Datei " + folder.Path("p.tmp") +
                                       " Zeile 4: Feldkennung \"31x1\" ist keine Zahl");

    TBDTDatei empty;
    // An empty file is read successfully but gives no record, not even an empty 6100.
    ASSERT_TRUE(empty.LoadBDTFileOhneSätze(folder.Write("e.tmp", ""), ccAutoDetect));
    EXPECT_EQ(empty.BDTSaetze()->Count(), 0);
}

TEST(BDTUtils, LoadersReportMissingAndUnreadableFiles)
{
    TTempFolder folder;
    TProtocolCapture protocol;
    TBDTDatei datei;
    EXPECT_FALSE(datei.LoadBDTFile(folder.Path("missing.bdt"), false, ccAutoDetect));
    // A null name is treated like a missing file and is no error for the protocol either.
    EXPECT_FALSE(datei.LoadBDTFile(QString(), false, ccAutoDetect));
    EXPECT_TRUE(protocol.Entries().empty()) << "a missing file goes to the trace log only";

    // A folder exists but cannot be read as a file, so this failure is reported, unlike the
    // missing file above.
    EXPECT_FALSE(datei.LoadBDTFile(folder.MakeFolder("dir.bdt"), false, ccAutoDetect));
    EXPECT_FALSE(datei.LoadBDTFileOhneSätze(folder.Path("dir.bdt"), ccAutoDetect));
    ASSERT_EQ(protocol.Entries().size(), 2u);
    EXPECT_EQ(protocol.Entries()[0].Type, ptException);
    EXPECT_TRUE(protocol.Entries()[0].Text.startsWith("TBDTDatei.LoadBDTFile... "))
        << protocol.Texts()[0].toStdString();
    EXPECT_TRUE(
        protocol.Entries()[1].Text.startsWith(QString::fromUtf8("TBDTDatei.LoadBDTFileOhneSätze... ")));
}

TEST(BDTUtils, LoadingAppendsAndLeavesTheFileUnchanged)
{
    TTempFolder folder;
    // The file sets its own character set, so the second load begins with the set handed over
    // again and not with the one the first load ended with.
    const QString file = folder.Write("f.bdt", Lines({{"8000", "6100"}, {"9106", "2"}}));
    TBDTDatei datei;
    ASSERT_TRUE(datei.LoadBDTFile(file, false, ccASCII7));
    ASSERT_TRUE(datei.LoadBDTFile(file, false, ccASCII7));
    // One record from each load: a loader adds to what the object holds and does not clear it
    // first.
    EXPECT_EQ(datei.BDTSaetze()->Count(), 2);
    EXPECT_EQ(datei.FileName(), file);
    // Reading is no change of the data, although records and fields were added to the object.
    EXPECT_FALSE(datei.Changed);
    // A change deep down reaches the file.
    datei.BDTSaetze()->GetItem(0)->BDTFelder()->GetItem(0)->SetWert("3");
    EXPECT_TRUE(datei.Changed);
}

// Every reader tells the file of a record once the record is complete, so an
// observer never sees one half read; the marks of change are those a notice
// per field would leave: a record with fields is changed, its fields are not.
TEST(BDTUtils, ReadersTellEachRecordOnceItIsComplete)
{
    const QByteArray bytes = Lines({{"8000", "0020"},
                                    {"8000", "6100"},
                                    {"3101", "Muster"},
                                    {"3102", "Erika"},
                                    {"8000", "6200"},
                                    {"6220", "Befund"}});
    using TSeen = std::vector<std::pair<int, int>>; // records held, fields of the last one
    // Reader, name and the notices expected from it. The functions return nothing, because
    // ASSERT_TRUE cannot be used in one that returns a value.
    struct TCase
    {
        const char* Name;
        std::function<void(TBDTDatei&)> Read;
        TSeen Expected;
    };
    // The header has no field and counts as complete at once, hence the pair 1, 0. Loose lines
    // form one record with all 6 lines as fields, even the 8000 lines. Line by line the first
    // number stays 1, because a new record replaces the one before.
    const TCase cases[] = {
        {"whole file",
         [&](TBDTDatei& d) { ASSERT_TRUE(d.LoadBDTBytes(bytes, false, ccAutoDetect)); },
         {{1, 0}, {2, 2}, {3, 1}}},
        {"loose lines",
         [&](TBDTDatei& d) { ASSERT_TRUE(d.LoadBDTBytesOhneSätze(bytes, ccAutoDetect)); },
         {{1, 6}}},
        {"record by record",
         [&](TBDTDatei& d) {
             ASSERT_TRUE(d.LoadBDTBytesEx(bytes, ccAutoDetect));
             while (d.GetBDTSatz()) {
             }
         },
         {{1, 0}, {2, 2}, {3, 1}}},
        {"line by line",
         [&](TBDTDatei& d) {
             ASSERT_TRUE(d.OpenBDTBytesDOS(bytes, ccAutoDetect));
             while (d.GetBDTSatzDOS()) {
             }
         },
         {{1, 0}, {1, 2}, {1, 1}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TBDTDatei datei;
        TSeen seen;
        // Called during the reading. It looks at the newest record and stores how many are held
        // and how many fields that one has.
        datei.OnChange = [&](TPersistent*) {
            const TBDTSaetze* saetze = datei.BDTSaetze();
            const int count = saetze->Count();
            // A notice without any record is stored as -1, which no expected list contains, so it
            // makes the comparison fail.
            seen.emplace_back(count, count > 0 ? saetze->GetItem(count - 1)->BDTFelder()->Count() : -1);
        };
        c.Read(datei);
        EXPECT_EQ(seen, c.Expected);
        for (int s = 0; s < datei.BDTSaetze()->Count(); ++s) {
            const TBDTSatz* satz = datei.BDTSaetze()->GetItem(s);
            // The header without fields must stay unmarked; the other records are marked because
            // fields were added to them.
            EXPECT_EQ(satz->Changed(), satz->BDTFelder()->Count() > 0) << s;
            for (int f = 0; f < satz->BDTFelder()->Count(); ++f)
                EXPECT_FALSE(satz->BDTFelder()->GetItem(f)->Changed());
        }
        EXPECT_TRUE(datei.BDTSaetze()->Changed);
        // A field changed after the reading still tells the file.
        datei.Changed = false;
        seen.clear();
        // The last record is 6200 for the record readers and the single 6100 for loose lines. Both
        // have a field, so GetItem(0) exists.
        TBDTSatz* last = datei.BDTSaetze()->GetItem(datei.BDTSaetze()->Count() - 1);
        last->BDTFelder()->GetItem(0)->SetWert("neu");
        EXPECT_TRUE(datei.Changed);
        // The change travels from the field through the record to the file, and the file passes it
        // on once, not once per level.
        EXPECT_EQ(seen.size(), 1u);
    }
}

TEST(BDTUtils, RecordsAndFieldsReadTogetherLiveAndDieOneByOne)
{
    // The records and fields a reader makes are freed one at a time, in any
    // order, and the rest stay intact; the sanitizers check the memory.
    const QByteArray bytes = Lines({{"8000", "6100"},
                                    {"3101", "Muster"},
                                    {"3102", "Erika"},
                                    {"3103", "12031970"},
                                    {"3110", "2"},
                                    {"8000", "6200"},
                                    {"3101", "Beispiel"},
                                    {"3102", "Max"},
                                    {"8000", "6300"},
                                    {"3101", "Dritter"}});
    // The line-by-line reader is left out because it never holds several records together.
    const std::function<void(TBDTDatei&)> readers[] = {
        [&](TBDTDatei& d) { ASSERT_TRUE(d.LoadBDTBytes(bytes, false, ccAutoDetect)); },
        [&](TBDTDatei& d) {
            ASSERT_TRUE(d.LoadBDTBytesEx(bytes, ccAutoDetect));
            while (d.GetBDTSatz()) {
            }
        },
    };
    for (const auto& read : readers) {
        TBDTDatei datei;
        read(datei);
        ASSERT_EQ(datei.BDTSaetze()->Count(), 3);
        TBDTFelder* felder = datei.BDTSaetze()->GetItem(0)->BDTFelder();
        felder->Delete(1);
        // After the first deletion the fields have moved up, so index 2 is now 3110 and no longer
        // 3103.
        felder->Delete(2);
        // This field is made on its own, not by the reader, so the list now mixes both kinds and
        // has to free each correctly.
        felder->AddEx("3104", "Dr.");
        EXPECT_EQ(Records(datei),
                  (std::vector<TRecordText>{{"6100", {"3101=Muster", "3103=12031970", "3104=Dr."}},
                                            {"6200", {"3101=Beispiel", "3102=Max"}},
                                            {"6300", {"3101=Dritter"}}}));
        // Empties the record but keeps it, as the expected 6100 without fields shows.
        felder->Clear();
        // Index 1 is 6200. Its two fields go with it, while the neighbours read together with it
        // stay.
        datei.BDTSaetze()->Delete(1);
        datei.BDTSaetze()->AddEx("8000", "6400")->BDTFelder()->AddEx("3101", "Neu");
        EXPECT_EQ(Records(datei), (std::vector<TRecordText>{
                                      {"6100", {}}, {"6300", {"3101=Dritter"}}, {"6400", {"3101=Neu"}}}));
        // Removes the emptied 6100, so the list ends with one record from the reader and one made
        // by hand.
        datei.BDTSaetze()->Delete(0);
        EXPECT_EQ(Records(datei),
                  (std::vector<TRecordText>{{"6300", {"3101=Dritter"}}, {"6400", {"3101=Neu"}}}));
    }
}

// A file of Records records of Fields fields each, every value naming its place.
QByteArray LargeFile(int Records, int Fields)
{
    QByteArray bytes;
    for (int r = 0; r < Records; ++r) {
        bytes += Line("8000", "6100");
        // The values name record and field, for example "r2f5", so a field that was lost or mixed
        // up can be recognised.
        for (int f = 0; f < Fields; ++f)
            bytes += Line("3000", "r" + QByteArray::number(r) + "f" + QByteArray::number(f));
    }
    return bytes;
}

TEST(BDTUtils, LargeReadingsLiveAndDieOneByOne)
{
    // Enough fields for rows in several large blocks and a remainder in small
    // ones, for the record layout and for loose lines (one record of all).
    constexpr int records = 3000;
    // 3000 records with a record line and 9 fields each make 30000 lines.
    constexpr int fields = 9;
    const QByteArray bytes = LargeFile(records, fields);
    // Must build the values as LargeFile does, because the expected records are computed with it.
    const auto value = [](int Record, int Field) {
        return "r" + QByteArray::number(Record) + "f" + QByteArray::number(Field);
    };
    {
        TBDTDatei datei;
        ASSERT_TRUE(datei.LoadBDTBytes(bytes, false, ccAutoDetect));
        ASSERT_EQ(datei.BDTSaetze()->Count(), records);
        // The first half goes, which frees whole blocks while later ones
        // live, then every third record of the rest and the middle field of
        // every other one left.
        for (int r = 0; r < records / 2; ++r)
            datei.BDTSaetze()->Delete(0);
        // Runs from the end to the start, so a deletion does not shift the indices still to come.
        // Of the 1500 records left, 500 go and 1000 stay.
        for (int i = datei.BDTSaetze()->Count() - 1; i >= 0; i -= 3)
            datei.BDTSaetze()->Delete(i);
        // In every second remaining record, starting with the first, the field at index 9 / 2 = 4
        // goes.
        for (int i = 0; i < datei.BDTSaetze()->Count(); i += 2)
            datei.BDTSaetze()->GetItem(i)->BDTFelder()->Delete(fields / 2);
        std::vector<TRecordText> expected;
        // Repeats the deletions by calculation. r is the number in the file and kept counts the
        // survivors, which is the index in the shortened list.
        for (int r = records / 2, kept = 0; r < records; ++r) {
            // The deletion began with the last record, 2999, and took every third one before it,
            // so the distance from the end decides.
            if ((records - 1 - r) % 3 == 0)
                continue;
            TRecordText record{"6100", {}};
            for (int f = 0; f < fields; ++f)
                if (kept % 2 != 0 || f != fields / 2)
                    record.Fields << "3000=" + value(r, f);
            expected.push_back(record);
            ++kept;
        }
        EXPECT_EQ(Records(datei), expected);
    }
    {
        TBDTDatei datei;
        ASSERT_TRUE(datei.LoadBDTBytesOhneSätze(bytes, ccAutoDetect));
        ASSERT_EQ(datei.BDTSaetze()->Count(), 1);
        TBDTFelder* felder = datei.BDTSaetze()->GetItem(0)->BDTFelder();
        // Loose lines know no record lines, so each 8000 line is one more field: 3000 * 10 =
        // 30000.
        ASSERT_EQ(felder->Count(), records * (fields + 1));
        // Deletes the indices 29999, 28999 and so on down to 999, which makes 30 fields, again
        // from the end because of the shifting.
        for (int i = felder->Count() - 1; i >= 0; i -= 1000)
            felder->Delete(i);
        // Loose lines: the id is characters 1-4, the value from character 6 on.
        ASSERT_EQ(felder->Count(), records * (fields + 1) - 30);
        // The first line is "01380006100", whose first four characters are taken as the id
        // although they hold the length and the start of 8000.
        EXPECT_EQ(felder->GetItem(0)->Kennung(), "0138");
        // The line "0133000r0f0" has "0133" as its id. The fifth character is skipped as the
        // separator, which leaves "00r0f0".
        EXPECT_EQ(felder->GetItem(1)->Wert(), "00" + value(0, 0));
        // The last line of the file was deleted above, so the end is now the field before it,
        // index 9 - 2 = 7 of the last record.
        EXPECT_EQ(felder->GetItem(felder->Count() - 1)->Wert(), "00" + value(records - 1, fields - 2));
    }
}

TEST(BDTUtils, ValuesReadTogetherStayApartWhenChangedOrKept)
{
    // The values of a record share their bytes; each must still behave as a
    // text of its own: zero-terminated, unchanged by changes to another, and
    // whole after the file that read it is gone.
    const QByteArray bytes =
        Lines({{"8000", "6100"}, {"3101", "Muster"}, {"3102", "Erika"}, {"3104", "Dr."}, {"3103", ""}});
    // The same four fields as loose lines. The last line ends right after the id, which gives an
    // empty value.
    const QByteArray loose = "3101 Muster\r\n3102 Erika\r\n3104 Dr.\r\n3103\r\n";
    const std::pair<const char*, std::function<bool(TBDTDatei&)>> readers[] = {
        {"whole file", [&](TBDTDatei& d) { return d.LoadBDTBytes(bytes, false, ccAutoDetect); }},
        {"loose lines", [&](TBDTDatei& d) { return d.LoadBDTBytesOhneSätze(loose, ccAutoDetect); }},
        {"record by record",
         [&](TBDTDatei& d) { return d.LoadBDTBytesEx(bytes, ccAutoDetect) && d.GetBDTSatz() != nullptr; }},
    };
    for (const auto& [name, read] : readers) {
        SCOPED_TRACE(name);
        // Declared outside the inner block, so that both outlive the file object whose bytes they
        // may share.
        QByteArray firstName;
        QByteArray title;
        {
            TBDTDatei datei;
            ASSERT_TRUE(read(datei));
            ASSERT_EQ(datei.BDTSaetze()->Count(), 1);
            TBDTFelder* felder = datei.BDTSaetze()->GetItem(0)->BDTFelder();
            ASSERT_EQ(felder->Count(), 4);
            // qstrlen stops at the first zero byte. If the values merely lay side by side in
            // common memory, it would run on into the next one.
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(qstrlen(felder->GetItem(i)->Wert().constData()),
                          size_t(felder->GetItem(i)->Wert().size()));
            // An empty value is no text at all, as it always was.
            EXPECT_TRUE(felder->GetItem(3)->Wert().isNull());

            // Changing the copy must not reach the stored value or its neighbours. "Muster"
            // becomes "Xustermann", which is longer than its old place, so it could overwrite
            // "Erika" behind it.
            QByteArray changed = felder->GetItem(0)->Wert();
            changed[0] = 'X';
            changed.append("mann");
            felder->GetItem(0)->SetWert(changed);
            EXPECT_EQ(Records(datei), (std::vector<TRecordText>{
                                          {"6100", {"3101=Xustermann", "3102=Erika", "3104=Dr.", "3103="}}}));
            // Copies that still refer to the record's bytes when the block ends and the file
            // object is destroyed.
            firstName = felder->GetItem(1)->Wert();
            title = felder->GetItem(2)->Wert();
        }
        // Kept past the file, each changes alone.
        title.append(" med.");
        EXPECT_EQ(title, "Dr. med.");
        EXPECT_EQ(firstName, "Erika");
        // The last holder of the record's bytes may grow its value in place.
        title = QByteArray();
        firstName.append("-Sophie");
        EXPECT_EQ(firstName, "Erika-Sophie");
        // After growing, the text must again end with a zero byte at its own length.
        EXPECT_EQ(qstrlen(firstName.constData()), size_t(firstName.size()));
    }
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Memory shared by many records is not returned when one of them is freed, so the address
// sanitizer would not notice a later access by itself. The test expects the freed piece to be
// marked as forbidden, which shows as use-after-poison.
TEST(BDTUtils, ARecordOrFieldReadTogetherIsCaughtWhenUsedAfterItWasFreed)
{
    // A small file's rows come from small blocks, a large one's from large pages.
    for (const QByteArray& file :
         {Lines(
              {{"8000", "6100"}, {"3101", "Muster"}, {"3102", "Erika"}, {"8000", "6200"}, {"8000", "6300"}}),
          LargeFile(3000, 9)}) {
        TBDTDatei datei;
        ASSERT_TRUE(datei.LoadBDTBytes(file, false, ccAutoDetect));
        TBDTFelder* felder = datei.BDTSaetze()->GetItem(0)->BDTFelder();
        // The pointers are fetched before the deletion and kept beyond it on purpose, as they are
        // the subject of the test.
        const TBDTFeld* freedField = felder->GetItem(0);
        felder->Delete(0);
        // Index 1 exists in both files: 6200 in the small one and the second 6100 in the large
        // one.
        const TBDTSatz* freedRecord = datei.BDTSaetze()->GetItem(1);
        datei.BDTSaetze()->Delete(1);
        // Read as bytes: a member call would be caught by the type check first.
        for (const void* freed :
             {static_cast<const void*>(freedField), static_cast<const void*>(freedRecord)}) {
            // volatile keeps the compiler from dropping a read whose result is not used.
            const auto* bytes = reinterpret_cast<const volatile char*>(freed);
            // The access has to end the process with this report. EXPECT_DEATH runs it in a child
            // process, so the test itself goes on.
            EXPECT_DEATH(static_cast<void>(bytes[sizeof(void*)]), "use-after-poison");
        }
    }
}
#endif
#endif

// ---------------------------------------------------------------------------
// The other two readers

TEST(BDTUtils, RecordByRecordAndLineByLineReadersGiveTheWholeFileReadersRecords)
{
    TTempFolder folder;
    // The data begins with a line that belongs to no record and ends with a line without a line
    // end, two places where readers that work in steps could differ from the one that sees the
    // whole file.
    const QByteArray bytes = "0133101vorab\r\n" +
                             Lines({{"8000", "0020"},
                                    {"9106", "2"},
                                    {"8000", "6100"},
                                    {"3101", "M\x81ller"},
                                    {"3102", "O'Neil"},
                                    {"8000", "6200"}}) +
                             "0156220Befund";
    const QString file = folder.Write("f.bdt", bytes);
    TBDTDatei whole;
    ASSERT_TRUE(whole.LoadBDTFile(file, false, ccAutoDetect));
    // The result of the whole-file reader is the measure for the other two; its own correctness is
    // checked in the tests above.
    const std::vector<TRecordText> expected = Records(whole);
    ASSERT_EQ(expected.size(), 3u);

    TBDTDatei ex;
    ASSERT_TRUE(ex.LoadBDTFileEx(file, ccAutoDetect));
    std::vector<QByteArray> types;
    while (TBDTSatz* satz = ex.GetBDTSatz())
        types.push_back(satz->Wert());
    EXPECT_EQ(types, (std::vector<QByteArray>{"0020", "6100", "6200"}));
    // This reader hands out the records one after another but keeps them, so at the end the object
    // holds them all.
    EXPECT_EQ(Records(ex), expected);
    // Another call after the end gives null again and does not start over.
    EXPECT_EQ(ex.GetBDTSatz(), nullptr);

    TBDTDatei dos;
    ASSERT_TRUE(dos.OpenBDTFileDOS(file, ccAutoDetect));
    std::vector<TRecordText> lineByLine;
    while (dos.GetBDTSatzDOS()) {
        // Only the latest record is held.
        EXPECT_EQ(dos.BDTSaetze()->Count(), 1);
        // Copied at once, because the next call replaces the record.
        lineByLine.push_back(Records(dos)[0]);
    }
    EXPECT_TRUE(dos.CloseBDTFileDOS());
    std::vector<TRecordText> apostrophes = expected;
    // The one difference: this reader turns an apostrophe into the acute accent \xB4. The place is
    // the second field of the second record.
    apostrophes[1].Fields[1] = "3102=O\xB4Neil";
    EXPECT_EQ(lineByLine, apostrophes);
}

// Each reader over bytes in memory reads them as it reads the same bytes from
// a file, apart from the file's name.
TEST(BDTUtils, ReadersOverBytesReadAsTheFileReaders)
{
    TTempFolder folder;
    // Mixes a UTF-8 mark, a line ahead of the first record, a set field, a line without a length
    // prefix, bare LF, a blank line and a last line without an end, so that the two sources are
    // compared on damaged data too.
    const QByteArray bytes =
        "\xEF\xBB\xBF"
        "0133101vorab\r\n" +
        Lines({{"8000", "0020"}, {"9106", "2"}, {"8000", "6100"}, {"3101", "M\xC3\xBCller"}}) +
        "3102 O'Neil\n\n0156220Befund";
    const QString file = folder.Write("f.bdt", bytes);
    // Takes the reading method as a parameter and so serves both step readers. The newest record
    // is the last one held, whether the object keeps all records or a single one.
    const auto stepwise = [](TBDTDatei& datei, auto next) {
        std::vector<TRecordText> records;
        while (TBDTSatz* satz = (datei.*next)())
            records.push_back(Records(datei).back());
        return records;
    };
    for (const TCharCode code : {ccASCII7, ccAutoDetect}) {
        for (const bool onlyHeader : {false, true}) {
            TBDTDatei fromFile, fromBytes;
            ASSERT_TRUE(fromFile.LoadBDTFile(file, onlyHeader, code));
            ASSERT_TRUE(fromBytes.LoadBDTBytes(bytes, onlyHeader, code));
            EXPECT_EQ(Records(fromBytes), Records(fromFile)) << onlyHeader;
            // Bytes have no name, which is the one property in which the two objects may differ.
            EXPECT_TRUE(fromBytes.FileName().isEmpty());
        }
        TBDTDatei looseFile, looseBytes;
        ASSERT_TRUE(looseFile.LoadBDTFileOhneSätze(file, code));
        ASSERT_TRUE(looseBytes.LoadBDTBytesOhneSätze(bytes, code));
        EXPECT_EQ(Records(looseBytes), Records(looseFile));

        TBDTDatei exFile, exBytes;
        ASSERT_TRUE(exFile.LoadBDTFileEx(file, code));
        ASSERT_TRUE(exBytes.LoadBDTBytesEx(bytes, code));
        EXPECT_EQ(stepwise(exBytes, &TBDTDatei::GetBDTSatz), stepwise(exFile, &TBDTDatei::GetBDTSatz));

        TBDTDatei dosFile, dosBytes;
        ASSERT_TRUE(dosFile.OpenBDTFileDOS(file, code));
        ASSERT_TRUE(dosBytes.OpenBDTBytesDOS(bytes, code));
        const std::vector<TRecordText> lineByLine = stepwise(dosFile, &TBDTDatei::GetBDTSatzDOS);
        // The records 0020 and 6100. Without this check two readers that both give nothing would
        // count as equal.
        EXPECT_EQ(lineByLine.size(), 2u);
        EXPECT_EQ(stepwise(dosBytes, &TBDTDatei::GetBDTSatzDOS), lineByLine);
    }
}

TEST(BDTUtils, LineByLineReaderReadsLongFilesAcrossItsBlocks)
{
    TTempFolder folder;
    // A record has about 95 bytes, so the 2000 records come to roughly 190 kB and do not fit into
    // a small read buffer. Lines and line ends will fall across the borders of the blocks.
    QByteArray bytes;
    for (int r = 0; r < 2000; ++r)
        bytes += Lines(
            {{"8000", "6100"}, {"3000", QByteArray::number(r)}, {"3101", QByteArray(60, 'a' + r % 26)}});
    const QString file = folder.Write("big.bdt", bytes);
    for (const bool inMemory : {false, true}) {
        TBDTDatei dos;
        ASSERT_TRUE(inMemory ? dos.OpenBDTBytesDOS(bytes, ccAutoDetect)
                             : dos.OpenBDTFileDOS(file, ccAutoDetect));
        int count = 0;
        while (TBDTSatz* satz = dos.GetBDTSatzDOS()) {
            // The running number shows at once whether a record was lost, doubled or cut where two
            // blocks meet.
            ASSERT_EQ(satz->BDTFelder()->ValueFromKennung("3000"), QByteArray::number(count));
            ASSERT_EQ(satz->BDTFelder()->Count(), 2);
            ++count;
        }
        EXPECT_EQ(count, 2000) << inMemory;
    }
}

// A file without line ends (or with one endless line) is read in one pass and
// only the usable start of the line is held; the line is reported with its
// whole length and the reading goes on after it.
TEST(BDTUtils, LineByLineReaderKeepsOnlyTheStartOfAnEndlessLine)
{
    TTempFolder folder;
    constexpr int Length = 8 * 1024 * 1024;
    // Two lines of more than eight million characters: one in the middle with a line end and one
    // at the end of the file without it, since both ways of finishing a line must work.
    const QByteArray bytes = Lines({{"8000", "6100"}}) + "0203101" + QByteArray(Length, 'x') + "\r\n" +
                             Lines({{"3102", "Erika"}, {"8000", "6200"}}) + "0103101" +
                             QByteArray(Length, 'y');
    const QString file = folder.Write("f.bdt", bytes);
    TBDTDatei dos;
    ASSERT_TRUE(dos.OpenBDTFileDOS(file, ccAutoDetect));
    // Begins after the opening, so it collects what the reading of the records reports.
    TProtocolCapture protocol;
    TBDTSatz* satz = dos.GetBDTSatzDOS();
    ASSERT_TRUE(satz);
    ASSERT_EQ(satz->BDTFelder()->Count(), 2);
    // The value is cut at the same limit as in the other readers, however long the line is.
    EXPECT_EQ(satz->BDTFelder()->GetItem(0)->Wert(), QByteArray(TBDTDatei::MaxValueLength, 'x'));
    // The rest of the long line was skipped and not taken for further lines, so the next field is
    // the regular 3102.
    EXPECT_EQ(satz->BDTFelder()->ValueFromKennung("3102"), "Erika");
    satz = dos.GetBDTSatzDOS();
    ASSERT_TRUE(satz);
    EXPECT_EQ(satz->Wert(), "6200");
    ASSERT_EQ(satz->BDTFelder()->Count(), 1);
    EXPECT_EQ(satz->BDTFelder()->GetItem(0)->Wert(), QByteArray(TBDTDatei::MaxValueLength, 'y'));
    // The second long line ends with the file, and after it there is no further record.
    EXPECT_EQ(dos.GetBDTSatzDOS(), nullptr);
    const QStringList texts = protocol.Texts();
    ASSERT_EQ(texts.size(), 2) << texts.join('|').toStdString();
    // The length is counted although the characters were not kept: 7 for prefix and id, the value,
    // and 2 for the line end.
    EXPECT_TRUE(texts[0].endsWith(
        QStringLiteral("Zeile 2: Längenangabe \"020\" passt nicht zur Zeilenlänge %1").arg(7 + Length + 2)))
        << texts[0].toStdString();
    // The last line has no line end, but the 2 characters are counted all the same, as the prefix
    // of a correct line would do.
    EXPECT_TRUE(texts[1].contains(QStringLiteral("Zeilenlänge %1").arg(7 + Length + 2)))
        << texts[1].toStdString();
}

// Every line becomes an object, so a file of endless short lines (blank lines
// are fields too) is refused by the readers that hold the whole file before
// any object is made; the line-by-line reader keeps a record's first fields.
TEST(BDTUtils, LineCountIsBounded)
{
    TTempFolder folder;
    // Builds exactly the given number of lines: the record line and one field for each number from
    // 1 to Lines - 1. With 10 there are 9 fields.
    const auto bytesOf = [](int Lines) {
        QByteArray bytes = XdtTest::Line("8000", "6100");
        for (int i = 1; i < Lines; ++i)
            bytes += XdtTest::Line("3101", QByteArray::number(i));
        return bytes;
    };
    const auto fileOf = [&](int Lines) {
        // The number is part of the name, so the files for 10 and 11 lines exist side by side and
        // can be told apart in the report.
        return folder.Write(QStringLiteral("f%1.bdt").arg(Lines), bytesOf(Lines));
    };
    const struct
    {
        const char* method;
        // The record-by-record reader needs a first GetBDTSatz call as well, since opening alone
        // makes no record that could be counted.
        std::function<bool(TBDTDatei&, const QString&)> load;
        int fieldsAtLimit; // a loose-line file's "8000" line is a field as well
    } loaders[] = {
        {"TBDTDatei.LoadBDTFile",
         [](TBDTDatei& d, const QString& f) { return d.LoadBDTFile(f, false, ccAutoDetect); }, 9},
        {"TBDTDatei.LoadBDTFileOhneSätze",
         [](TBDTDatei& d, const QString& f) { return d.LoadBDTFileOhneSätze(f, ccAutoDetect); }, 10},
        {"TBDTDatei.LoadBDTFileEx",
         [](TBDTDatei& d, const QString& f) { return d.LoadBDTFileEx(f, ccAutoDetect) && d.GetBDTSatz(); },
         9},
    };
    for (const auto& l : loaders) {
        SCOPED_TRACE(l.method);
        TProtocolCapture protocol;
        TBDTDatei atLimit;
        // The limit belongs to the object and has to be set before the load.
        atLimit.MaxLines = 10;
        // Exactly as many lines as allowed are accepted; one line more, below, is refused as a
        // whole and not cut.
        EXPECT_TRUE(l.load(atLimit, fileOf(10)));
        EXPECT_EQ(atLimit.BDTSaetze()->GetItem(0)->BDTFelder()->Count(), l.fieldsAtLimit);
        TBDTDatei above;
        above.MaxLines = 10;
        EXPECT_FALSE(l.load(above, fileOf(11)));
        EXPECT_EQ(above.BDTSaetze()->Count(), 0);
        // The file at the limit gave no entry, so the single one belongs to the file above it.
        ASSERT_EQ(protocol.Entries().size(), 1u) << protocol.Texts().join('|').toStdString();
        EXPECT_EQ(protocol.Entries()[0].Type, ptError);
        EXPECT_EQ(protocol.Entries()[0].Text, QString::fromUtf8(l.method) + "... Datei " + fileOf(11) +
                                                  " hat mehr als 10 Zeilen und wird nicht gelesen");
    }

    // A header-only reading needs only the lines up to the first other record.
    {
        TProtocolCapture protocol;
        TBDTDatei header;
        header.MaxLines = 10;
        EXPECT_TRUE(header.LoadBDTFile(
            folder.Write("header.bdt", XdtTest::Lines({{"8000", "0020"}, {"9106", "3"}}) + bytesOf(20)), true,
            ccAutoDetect));
        ASSERT_EQ(header.BDTSaetze()->Count(), 1);
        EXPECT_EQ(header.BDTSaetze()->GetItem(0)->Wert(), "0020");
        EXPECT_TRUE(protocol.Entries().empty()) << protocol.Texts().join('|').toStdString();
        TBDTDatei onlyHeaders;
        onlyHeaders.MaxLines = 10;
        QByteArray headers;
        // With header records alone there is nothing to stop at, so the eleventh line exceeds the
        // limit of 10 even in a header-only reading.
        for (int i = 0; i < 11; ++i)
            headers += XdtTest::Line("8000", "0020");
        EXPECT_FALSE(onlyHeaders.LoadBDTFile(folder.Write("headers.bdt", headers), true, ccAutoDetect));
        EXPECT_EQ(protocol.Entries().size(), 1u);
    }

    // The default bound, with blank lines.
    QByteArray blank = XdtTest::Line("8000", "6100") + QByteArray(TBDTDatei::DefaultMaxLines, '\n');
    // Together with the record line the file has one line more than the default limit.
    TBDTDatei datei;
    TProtocolCapture protocol;
    EXPECT_FALSE(datei.LoadBDTFile(folder.Write("blank.bdt", blank), false, ccAutoDetect));
    EXPECT_EQ(protocol.Entries().size(), 1u);

    TBDTDatei dos;
    // For this reader the limit counts the fields of one record and not the lines of the file,
    // since it never holds more than one record.
    dos.MaxLines = 10;
    const QByteArray twoRecords = bytesOf(14) + XdtTest::Lines({{"8000", "6200"}, {"3101", "x"}});
    ASSERT_TRUE(dos.OpenBDTFileDOS(folder.Write("dos.bdt", twoRecords), ccAutoDetect));
    // The capture still holds the entry about the blank lines.
    protocol.Clear();
    TBDTSatz* satz = dos.GetBDTSatzDOS();
    ASSERT_TRUE(satz);
    EXPECT_EQ(satz->BDTFelder()->Count(), 10);
    // The first ten of 13 fields are kept. Their values count from 1, so index 9 holds "10".
    EXPECT_EQ(satz->BDTFelder()->GetItem(9)->Wert(), "10");
    ASSERT_EQ(protocol.Entries().size(), 1u) << protocol.Texts().join('|').toStdString();
    EXPECT_TRUE(protocol.Entries()[0].Text.contains("Satz 6100 hat mehr als 10 Felder"));
    // The dropped fields do not carry over: the next record is found and has its own single field.
    satz = dos.GetBDTSatzDOS();
    ASSERT_TRUE(satz);
    EXPECT_EQ(satz->Wert(), "6200");
    EXPECT_EQ(satz->BDTFelder()->Count(), 1);
}

TEST(BDTUtils, StepReadersRefuseMissingFiles)
{
    TTempFolder folder;
    TBDTDatei datei;
    EXPECT_FALSE(datei.LoadBDTFileEx(folder.Path("none.bdt"), ccAutoDetect));
    // A step after a refused opening gives null, so a caller that ignores the result of the
    // opening just finds no records.
    EXPECT_EQ(datei.GetBDTSatz(), nullptr);
    EXPECT_FALSE(datei.OpenBDTFileDOS(folder.Path("none.bdt"), ccAutoDetect));
    EXPECT_EQ(datei.GetBDTSatzDOS(), nullptr);
    TProtocolCapture protocol;
    // A folder exists but cannot be opened as a file, which is reported, unlike the missing file
    // before.
    EXPECT_FALSE(datei.OpenBDTFileDOS(folder.MakeFolder("dir"), ccAutoDetect));
    EXPECT_EQ(protocol.Entries().size(), 1u);
}

// ---------------------------------------------------------------------------
// Values

TEST(BDTUtils, DatesOfBothLayoutsAndEveryYear)
{
    // A value of eight digits can be day first or year first, and here just one reading gives a
    // date: 15032022 would need month 20 if it began with the year, and 20250315 would need month
    // 25 if it began with the day. Years of two digits fall into either century: 85 is 1985 and 25
    // is 2025. All zeros give 1 January 1901.
    const struct
    {
        QByteArray value;
        double expected;
        // An empty or blank value gives 0 without a report, because a missing date is normal.
        // Anything else that is no date gives 0 with a report, and so does a good date with a
        // damaged time.
        bool reported;
    } cases[] = {
        {"15031985", DateTime(1985, 3, 15), false},
        {"19850315", DateTime(1985, 3, 15), false},
        {"150385", DateTime(1985, 3, 15), false},
        {"150325", DateTime(2025, 3, 15), false},
        {"00000000", DateTime(1901, 1, 1), false},
        {"01012000 10:30", DateTime(2000, 1, 1, 10, 30), false},
        // Years after 2021 in both layouts.
        {"15032022", DateTime(2022, 3, 15), false},
        {"31122099", DateTime(2099, 12, 31), false},
        {"20250315", DateTime(2025, 3, 15), false},
        {"20301231", DateTime(2030, 12, 31), false},
        {"", 0, false},
        {"        ", 0, false},
        // Blanks after the date are padding, not a time.
        {"12031970 ", DateTime(1970, 3, 12), false},
        {"12031970  ", DateTime(1970, 3, 12), false},
        {"12031970      ", DateTime(1970, 3, 12), false},
        {"20250315  ", DateTime(2025, 3, 15), false},
        {"1234", 0, true},
        {"31021990", 0, true},
        {"31021990 10:30", 0, true},
        {"abcdefgh", 0, true},
        {"01012000 ab:cd", 0, true},
        {"01012000 25:00", 0, true},
        {"01012000 10", 0, true},
    };
    for (const auto& c : cases) {
        TProtocolCapture protocol;
        TBDTFelder felder;
        // The field is owned by the list, so the list has to live as long as the pointer is used.
        TBDTFeld* feld = felder.AddEx("3103", c.value);
        EXPECT_DOUBLE_EQ(feld->GetAsDate(), c.expected) << c.value.toStdString();
        EXPECT_EQ(protocol.Entries().size(), c.reported ? 1u : 0u)
            << c.value.toStdString() << ": " << protocol.Texts().join('|').toStdString();
        // Checks the size again because EXPECT_EQ does not stop the loop, and an access to an
        // empty list must be avoided.
        if (c.reported && !protocol.Entries().empty()) {
            EXPECT_TRUE(protocol.Entries()[0].Text.startsWith("TBDTFeld.GetAsDate... Feld 3103"))
                << protocol.Entries()[0].Text.toStdString();
        }
    }
    // What the reports say: no date at all, or a date with a damaged time.
    const std::pair<QByteArray, QString> reports[] = {
        {"1234", "TBDTFeld.GetAsDate... Feld 3103: kein gültiges Datum \"1234\""},
        {"31021990 10:30", "TBDTFeld.GetAsDate... Feld 3103: kein gültiges Datum \"31021990 10:30\""},
        {"01012000 ab:cd", "TBDTFeld.GetAsDate... Feld 3103 \"01012000 ab:cd\": Uhrzeit ist keine Zahl"},
        {"01012000 10", "TBDTFeld.GetAsDate... Feld 3103 \"01012000 10\": Uhrzeit ist keine Zahl"},
        {"01012000 25:00", "TBDTFeld.GetAsDate... Feld 3103 \"01012000 25:00\": ungültige Uhrzeit"},
    };
    for (const auto& [value, report] : reports) {
        TProtocolCapture protocol;
        TBDTFelder felder;
        felder.AddEx("3103", value)->GetAsDate();
        EXPECT_EQ(protocol.Texts(), QStringList{report});
    }
}

TEST(BDTUtils, DateFieldLookUpsGiveTheDayOnly)
{
    TBDTFelder felder;
    felder.AddEx("3103", "12031970");
    // Carries a time, which GetAsDate would return but the lookups by id leave out.
    felder.AddEx("8432", "01012000 10:30");
    // A second 3103 with another date; the lookups have to give the first.
    felder.AddEx("3103", "01011999");
    felder.AddEx("4102", "31021990");
    EXPECT_EQ(felder.DateFromKennung("3103"), "12.03.1970");
    EXPECT_DOUBLE_EQ(felder.DateFromKennungEx("3103"), DateTime(1970, 3, 12));
    EXPECT_DOUBLE_EQ(felder.DateFromKennungEx("8432"), DateTime(2000, 1, 1));
    EXPECT_EQ(felder.DateFromKennung("9999"), "");
    felder.AddEx("4103", "");
    EXPECT_EQ(felder.DateFromKennung("4103"), "") << "an empty date field has no date text";
    // An unknown id gives 0, the same as an empty field, so the caller cannot tell the two apart.
    EXPECT_DOUBLE_EQ(felder.DateFromKennungEx("9999"), 0);
    // Catches the report about 31 February, which has the form of a date but does not exist.
    TProtocolCapture protocol;
    EXPECT_DOUBLE_EQ(felder.DateFromKennungEx("4102"), 0);
}

TEST(BDTUtils, WritingDatesAndTimes)
{
    TBDTFelder felder;
    TBDTFeld* feld = felder.AddEx("3103", "x");
    // Written with the year first and without the time, so reading the field back gives midnight
    // of that day.
    feld->SetAsDate(DateTime(1985, 3, 15, 14, 20));
    EXPECT_EQ(feld->Wert(), "19850315");
    EXPECT_DOUBLE_EQ(feld->GetAsDate(), DateTime(1985, 3, 15));
    // Zero means no date and empties the field instead of writing the day that the number 0 stands
    // for.
    feld->SetAsDate(0);
    EXPECT_EQ(feld->Wert(), "");
    // Hours and minutes are written as four digits with leading zeros, and the date part is
    // dropped.
    feld->SetAsTime(DateTime(2000, 1, 1, 9, 5));
    EXPECT_EQ(feld->Wert(), "0905");
    // A time alone is the fraction of a day, which belongs to day 0 of the date type, 30 December
    // 1899.
    EXPECT_DOUBLE_EQ(feld->GetAsTime(), DateTime(1899, 12, 30, 9, 5));
    feld->SetAsTime(0);
    EXPECT_EQ(feld->Wert(), "");

    // Times of four or six digits, separators left out; other lengths are no
    // time without a report, damaged digits are reported.
    const struct
    {
        QByteArray value;
        double expected;
        bool reported;
    } times[] = {
        {"0905", DateTime(1899, 12, 30, 9, 5), false},
        {"09:05", DateTime(1899, 12, 30, 9, 5), false},
        {"09.05,30", DateTime(1899, 12, 30, 9, 5, 30), false},
        {"905", 0, false},
        {"09055", 0, false},
        {"", 0, false},
        {"2561", 0, true},
        {"ab:cd", 0, true},
        {"09:05:3x", 0, true},
    };
    for (const auto& t : times) {
        TProtocolCapture protocol;
        feld->SetWert(t.value);
        EXPECT_DOUBLE_EQ(feld->GetAsTime(), t.expected) << t.value.toStdString();
        // Compares the complete list, so a missing report, a wrong text and an unexpected entry
        // all fail here.
        EXPECT_EQ(protocol.Texts(),
                  t.reported ? QStringList{"TBDTFeld.GetAsTime... Feld 3103: keine gültige Uhrzeit \"" +
                                           QString::fromLatin1(t.value) + "\""}
                             : QStringList{})
            << t.value.toStdString();
    }
}

TEST(BDTUtils, SexBooleanAndDisplayOfValues)
{
    // Numbers and letters lead to the same four results, in lower case. Blanks are not removed, so
    // " 1" is unknown and gives "u".
    const std::pair<QByteArray, QByteArray> sexes[] = {
        {"2", "w"}, {"w", "w"}, {"W", "w"}, {"f", "w"}, {"F", "w"}, {"1", "m"},  {"m", "m"},
        {"M", "m"}, {"d", "d"}, {"D", "d"}, {"x", "u"}, {"", "u"},  {" 1", "u"},
    };
    TBDTFelder felder;
    TBDTFeld* feld = felder.AddEx("3110", "");
    for (const auto& [value, sex] : sexes) {
        feld->SetWert(value);
        EXPECT_EQ(feld->GetAsGeschlecht(), sex) << value.toStdString();
    }
    feld->SetAsBoolean(true);
    EXPECT_EQ(feld->Wert(), "1");
    EXPECT_TRUE(feld->GetAsBoolean());
    feld->SetAsBoolean(false);
    EXPECT_FALSE(feld->GetAsBoolean());

    // The display depends on the type of the id: 3103 is a date and is shown with the day first,
    // while a text such as 3101 is only converted from the code page.
    EXPECT_EQ(felder.AddEx("3103", "19850315")->DisplayString(), "15.03.1985");
    EXPECT_EQ(felder.AddEx("3101", "M\xFCller")->DisplayString(), QString::fromUtf8("Müller"));
    EXPECT_EQ(felder.AddEx("3103", "")->DisplayString(), "");
    const TBDTFeld* x = felder.AddEx("3101", "x");
    // The line is built without its end, but the prefix counts it: 3 + 4 + 1 + 2 = 10, the number
    // LineLength gives.
    EXPECT_EQ(x->ToString(), "0103101x");
    EXPECT_EQ(x->LineLength(), 10);
}

TEST(BDTUtils, LookUpsByIdAndType)
{
    TBDTSaetze saetze;
    TBDTSatz* satz = saetze.AddEx("8000", "besa");
    satz->BDTFelder()->AddEx("0201", "123");
    satz->BDTFelder()->AddEx("0212", "456");
    // A second practice number, so the lookups have to show that they take the first.
    satz->BDTFelder()->AddEx("0201", "999");
    saetze.AddEx("8000", "6100");
    EXPECT_EQ(satz->BDTFelder()->ValueFromKennung("0201"), "123");
    // Ids are compared as they stand. No leading zero is added here, unlike in the search for a
    // field's name.
    EXPECT_EQ(satz->BDTFelder()->ValueFromKennung("201"), "");
    EXPECT_EQ(satz->ScanBSNR(), "123");
    EXPECT_EQ(satz->ScanLANR(), "456");
    // The record type is found regardless of upper and lower case.
    EXPECT_EQ(saetze.IndexOfKennungAndWert("8000", "BESA"), 0);
    EXPECT_EQ(saetze.BDTSatzOfKennungAndWert("8000", "6100"), saetze.GetItem(1));
    // Both parts have to match: the type 6100 exists, but not under the id 8001.
    EXPECT_EQ(saetze.IndexOfKennungAndWert("8001", "6100"), -1);
    EXPECT_EQ(saetze.IndexOfWert("6100"), 1);
    EXPECT_EQ(saetze.IndexOfWert("6200"), -1);
    // A list of fields knows the record it belongs to.
    EXPECT_EQ(satz->BDTFelder()->Satz(), satz);
}

// ---------------------------------------------------------------------------
// Writing

TEST(BDTUtils, WriterGivesLinesWithTheirLengthsAndReadsBackTheSame)
{
    TBDTDatei datei;
    datei.BDTSaetze()->AddEx("8000", "6100");
    // The text has no line end after the last line, though its length counts one. The file written
    // further down does end with CR and LF.
    EXPECT_EQ(datei.SaveBDTToString(ccAutoDetect), "01380006100");

    TBDTSatz* satz = datei.BDTSaetze()->GetItem(0);
    satz->BDTFelder()->AddEx("3101", "M\xFCller");
    satz->BDTFelder()->AddEx("3102", "");
    // An empty value still gives a line: 9 characters with the line end, hence "0093102".
    EXPECT_EQ(datei.SaveBDTToString(ccAutoDetect), "01380006100\r\n0153101M\xFCller\r\n0093102");
    // Code page 437: the umlaut becomes 0x81; lengths stay.
    EXPECT_EQ(datei.SaveBDTToString(ccASCII8), "01380006100\r\n0153101M\x81ller\r\n0093102");
    // In the German 7-bit set "}" takes the place of ü.
    EXPECT_EQ(datei.SaveBDTToString(ccASCII7), "01380006100\r\n0153101M}ller\r\n0093102");

    TTempFolder folder;
    ASSERT_TRUE(datei.SaveBDTFile(folder.Path("out.bdt"), ccASCII8));
    EXPECT_EQ(folder.Read("out.bdt"), "01380006100\r\n0153101M\x81ller\r\n0093102\r\n");
    // Saving also makes the path the name of the object.
    EXPECT_EQ(datei.FileName(), folder.Path("out.bdt"));
    TBDTDatei back;
    // The file has no set field, so the reader must be told the character set that was used for
    // writing.
    ASSERT_TRUE(back.LoadBDTFile(folder.Path("out.bdt"), false, ccASCII8));
    EXPECT_EQ(Records(back), Records(datei));
}

TEST(BDTUtils, WriterRefusesLinesTheFormatCannotHold)
{
    // The limit follows from the prefix of three digits: 991 characters and 9 for prefix, id and
    // line end make 1000. A line break in a value would split the line, and an id of another
    // length than four would shift the value.
    const struct
    {
        const char* name;
        QByteArray kennung;
        QByteArray wert;
    } cases[] = {
        {"line longer than 999", "3101", QByteArray(991, 'x')},
        {"CR in a value", "3101", "a\rb"},
        {"LF in a value", "3101", "a\nb"},
        {"id of three characters", "310", "x"},
        {"id of five characters", "31011", "x"},
        {"empty id with a value", "", "x"},
    };
    TTempFolder folder;
    // A file with old content under the target path, to show that a refused save does not touch
    // it.
    folder.Write("keep.bdt", "old");
    for (const auto& c : cases) {
        TBDTDatei datei;
        datei.BDTSaetze()->AddEx("8000", "6100")->BDTFelder()->AddEx(c.kennung, c.wert);
        TProtocolCapture protocol;
        EXPECT_EQ(datei.SaveBDTToString(ccAutoDetect), "") << c.name;
        EXPECT_FALSE(datei.SaveBDTFile(folder.Path("keep.bdt"), ccAutoDetect)) << c.name;
        EXPECT_EQ(folder.Read("keep.bdt"), "old") << c.name;
        // One entry from each of the two calls. Each names the method that was called and the
        // place of the bad field.
        ASSERT_EQ(protocol.Entries().size(), 2u) << c.name;
        EXPECT_TRUE(protocol.Entries()[0].Text.startsWith("TBDTDatei.SaveBDTToString... Satz 1 Feld"));
        EXPECT_TRUE(protocol.Entries()[1].Text.startsWith("TBDTDatei.SaveBDTFile... Satz 1 Feld"));
    }
    // The longest line that fits, and an empty line, are written.
    TBDTDatei fits;
    TBDTFelder* felder = fits.BDTSaetze()->AddEx("8000", "6100")->BDTFelder();
    // 990 + 9 = 999, the largest length that three digits can hold.
    felder->AddEx("3101", QByteArray(990, 'x'));
    // An empty id is allowed when the value is empty too, so a blank line that was read can also
    // be written.
    felder->AddEx("", "");
    // The second line of the text is the field; its first seven characters are the prefix 999 and
    // the id.
    EXPECT_EQ(fits.SaveBDTToString(ccAutoDetect).split('\n').value(1).left(7), "9993101");
    // Without id and value the prefix and the line end remain: 3 + 2 = 5.
    EXPECT_TRUE(fits.SaveBDTToString(ccAutoDetect).endsWith("\r\n005"));
    EXPECT_EQ(folder.Entries(), QStringList{"keep.bdt"}) << "no temporary file left behind";
}

TEST(BDTUtils, RecordLength)
{
    TBDTSaetze saetze;
    TBDTSatz* satz = saetze.AddEx("8000", "6100");
    // Place for the length, which UpdateSatzlaenge fills with five digits.
    satz->BDTFelder()->AddEx("8100", "00000");
    satz->BDTFelder()->AddEx("3101", "Muster");
    satz->UpdateSatzlaenge();
    // The sum of all lines of the record with their ends: 13 for the record line, 14 for the
    // length field itself and 15 for the name.
    EXPECT_EQ(satz->BDTFelder()->ValueFromKennung("8100"), "00042");

    TBDTSatz* without = saetze.AddEx("8000", "6100");
    without->BDTFelder()->AddEx("3101", "Muster");
    without->UpdateSatzlaenge();
    // A record without the field 8100 does not get one.
    EXPECT_EQ(without->BDTFelder()->Count(), 1);

    TBDTSatz* huge = saetze.AddEx("8000", "6100");
    huge->BDTFelder()->AddEx("8100", "00000");
    // 30 fields of 4009 characters exceed 99999, the largest number that fits into five digits.
    for (int i = 0; i < 30; ++i)
        huge->BDTFelder()->AddEx("6220", QByteArray(4000, 'x'));
    TProtocolCapture protocol;
    huge->UpdateSatzlaenge();
    // The old value stays when the length does not fit, and the entry checked below reports it.
    EXPECT_EQ(huge->BDTFelder()->ValueFromKennung("8100"), "00000");
    ASSERT_EQ(protocol.Entries().size(), 1u);
    EXPECT_TRUE(protocol.Entries()[0].Text.startsWith("TBDTSatz.UpdateSatzlaenge... "));
}

// ---------------------------------------------------------------------------
// Counting

TEST(BDTUtils, CountsAndHeaderLookUps)
{
    TBDTDatei datei;
    // The practice numbers 999, 123 and 456 stand in three header records, and 123 returns in a
    // patient record. The patient number P1 occurs twice, once in lower case.
    const QByteArrayList lines = {
        "01380000020",  "0140201999",   "01380000010", "0140201123",  "0140212777",
        "0138000besa",  "0140201456",   "0140212888",  "0138000adt0", "01092041",
        "014920412024", "014920422024", "01380000101", "0143000P1",   "0140201123",
        "01380000101",  "0143000p1",    "01380000102", "0143000P2",   "01380000104",
    };
    ASSERT_TRUE(datei.Parse(&lines, false, false));
    EXPECT_EQ(datei.AnzahlBSNRs(), 3);
    // Numbers are listed once, in the order in which they are first met.
    EXPECT_EQ(datei.BSNRsString, "999,123,456");
    EXPECT_EQ(datei.BSNRCount, 3);
    EXPECT_EQ(datei.LANRs(), "777,888");
    EXPECT_EQ(datei.LANRCount, 2);
    // A value the count cannot give, so that an output left unset would show.
    int mehrfache = -1;
    // P1 and p1 count as the same patient, so there are two patients and one of them occurs more
    // than once.
    EXPECT_EQ(datei.AnzahlPatienten(mehrfache), 2);
    EXPECT_EQ(mehrfache, 1);
    EXPECT_EQ(datei.PatientCount, 2);
    // Taken from the 0010 record, although the 0020 record before it holds the number 999.
    EXPECT_EQ(datei.FirstBSNR(), "123");
    EXPECT_EQ(datei.FirstLANR(), "777");
    // These lookups read the besa and adt0 records, which is why they differ from the first
    // numbers of the file. Of the three quarters the first one, "1", is given.
    EXPECT_EQ(datei.BSNRFromAbrechnungsdatensatz(), "456");
    EXPECT_EQ(datei.LANRFromAbrechnungsdatensatz(), "888");
    EXPECT_EQ(datei.AbrechnungsQuartalFromAbrechnungsdatensatz(), "1");
    // The three counts follow the record types: two records 0101, one 0102 and one 0104.
    EXPECT_EQ(datei.AerztlicheBehandlungenCount(), 2);
    EXPECT_EQ(datei.UeberweisungsfaelleCount(), 1);
    EXPECT_EQ(datei.NotfalldienstVertretungCount(), 1);

    TBDTDatei three;
    // Several practices in a single record count one by one, and the repeated 123 is not counted
    // again.
    const QByteArrayList practices = {"01380000010", "0140201123", "0140201456", "0140201123"};
    ASSERT_TRUE(three.Parse(&practices, false, false));
    EXPECT_EQ(three.AnzahlBSNRs(), 2);
    EXPECT_EQ(three.BSNRsString, "123,456");
}

// The parse reports its progress: once at the start, every 100 lines and at
// the end, to the bar the global progress manager drives.
TEST(BDTUtils, ParseReportsProgressToAnAttachedBar)
{
    // Keeps the state of the bar and not a list of calls, so the test can check what is left on it
    // at the end.
    struct TBar : TProgressBarLink
    {
        void SetVisible(bool V) override { Visible = V; }
        void SetRange(int Lo, int Hi) override { Min = Lo, Max = Hi; }
        int Minimum() const override { return Min; }
        void SetPosition(int P) override { Positions.push_back(P); }
        void SetHint(const QString& H) override { Hint = H; }
        bool Visible = false;
        int Min = 0;
        int Max = 0;
        std::vector<int> Positions;
        QString Hint;
    } bar;
    ASSERT_NE(ProgressManager, nullptr);
    ProgressManager->AttachBar(&bar);
    QByteArray text = Line("8000", "6100");
    for (int i = 1; i < 250; ++i)
        text += Line("3101", "M");
    TTempFolder folder;
    TBDTDatei datei;
    const QString file = folder.Write("lang.bdt", text);
    // The result is kept and asserted later. Leaving the test here would let the global manager
    // keep a pointer to the local bar.
    const bool loaded = datei.LoadBDTFile(file, false, ccAutoDetect);
    ProgressManager->AttachBar(nullptr);
    ASSERT_TRUE(loaded);
    // All positions in order: two zeros at the start, the full hundreds of the 250 lines, and a
    // return to zero at the end.
    EXPECT_EQ(bar.Positions, (std::vector<int>{0, 0, 100, 200, 0}));
    EXPECT_FALSE(bar.Visible);
    // The file name shown during the reading is removed again.
    EXPECT_EQ(bar.Hint, QString());
}
