/*
 * Checks the word library from single words up to whole files, and the country table beside it.
 * Most library tests build a master language and a second one, change words or load a file, and
 * then compare texts, flags and the active language. Lookups run either on a local library or
 * through the global slots in WordLibraries, which the translation helpers search. Slots and the
 * global German words are shared by the whole process, so a test that changes them puts them back.
 * File tests work in a temporary folder, and the record tests compare the saved stream byte for
 * byte.
 */
#include "core/LanguageCountries.h"
#include "core/LanguageUtils.h"

#include "core/StringsAndCharsUtils.h"
#include "core/WMisc.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/ProtocolCapture.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtEndian>

namespace {

// The text a lookup gives back when it finds no word, so a failed lookup is an ordinary string and
// has to be told apart by comparing.
const QString LanguageError = QStringLiteral("Language-Error");

// A library with a master of Count words "m0".."m<n>" and a second language.
struct TDemoLibrary
{
    TLanguages library{QStringLiteral("/tmp/languages")};
    TLanguage* master = nullptr;
    TLanguage* english = nullptr;

    // Order matters: the language added first is the master, the one the others are measured
    // against. An EnglishCount below Count gives words that only the master has, such as word 7
    // with (10, 5).
    explicit TDemoLibrary(int Count = 10, int EnglishCount = 10)
    {
        master = library.Add();
        master->SetName(QStringLiteral("German"));
        english = library.Add();
        english->SetName(QStringLiteral("English"));
        for (int i = 0; i < Count; ++i) {
            TWordItem* w = master->WordItems().Add();
            // Position and ID are kept equal here, so tests may use one number for both.
            w->SetID(i);
            w->SetText(QStringLiteral("m%1").arg(i));
        }
        for (int i = 0; i < EnglishCount; ++i)
            english->WordItems().Add()->SetText(QStringLiteral("e%1").arg(i));
        // Makes index 1 the active language, so Gw(4) gives "e4" and not "m4". The tests rely on
        // this to see which language answered.
        library.SetActiveLanguageGUID(english->GUID());
    }
};

// Puts a library into a slot for the lifetime of the object.
class TScopedSlot
{
public:
    // The old pointer is saved in the initialiser list, before the body overwrites the slot. The
    // slot holds a bare pointer, so declare the library before this object; it is then destroyed
    // after the slot has been restored.
    TScopedSlot(int Slot, TLanguages* Library) : FSlot(Slot), FSaved(WordLibraries[std::size_t(Slot)])
    {
        WordLibraries[std::size_t(Slot)] = Library;
    }
    ~TScopedSlot() { WordLibraries[std::size_t(FSlot)] = FSaved; }

private:
    int FSlot;
    TLanguages* FSaved;
};

// Collects the texts by position, so one comparison covers the count, the order and the content of
// a language.
QStringList Texts(const TLanguage* language)
{
    QStringList texts;
    for (int i = 0; i < language->WordItems().Count(); ++i)
        texts << language->WordItems().GetItem(i)->Text();
    return texts;
}

TEST(WordLibrary, WithoutLibraryEveryLookUpFails)
{
    // The rest of this test needs empty slots. A library left behind by another test would change
    // the results, so the test stops here in that case.
    ASSERT_EQ(LanguageUtils::Languages(), nullptr);
    EXPECT_EQ(LanguageUtils::Gw(517), LanguageError);
    EXPECT_EQ(LanguageUtils::Gwa(517, {1}), LanguageError);
    EXPECT_FALSE(LanguageUtils::WantVisibleMessage(nullptr, 3));
    // TranslateText hands back the caller's second argument when it finds nothing, unlike Gw,
    // which answers with the error text.
    EXPECT_EQ(LanguageUtils::TranslateText(QStringLiteral("Datei"), QStringLiteral("fallback")),
              QStringLiteral("fallback"));

    // A library that holds no language yet (its active index is 0 from creation).
    TLanguages empty;
    EXPECT_EQ(empty.ActiveLanguageIndex(), 0);
    EXPECT_EQ(empty.Gw(0), LanguageError);
    EXPECT_FALSE(empty.WantVisibleMessage(0));
    EXPECT_EQ(empty.ActiveLanguage(), nullptr);
    empty.SetVisibleMessage(0, false); // nothing to switch, no crash
}

TEST(WordLibrary, LookUpsByNumber)
{
    TDemoLibrary demo;
    // With ten words the valid numbers are 0 to 9. The table takes both ends and the first number
    // outside on either side.
    const struct {
        int index;
        QString text;
    } cases[] = {{9, QStringLiteral("e9")}, {0, QStringLiteral("e0")}, {10, LanguageError}, {-1, LanguageError}};
    for (const auto& c : cases)
        EXPECT_EQ(demo.library.Gw(c.index), c.text) << c.index;

    demo.english->WordItems().GetItem(3)->SetText(QStringLiteral("%s hat %d Aufträge (%.1f%%)"));
    // 2.25 is exact in binary and therefore a true tie at one decimal; the expected result is 2,2
    // and not 2,3. The decimal sign is a comma, and %% gives one percent sign.
    EXPECT_EQ(demo.library.Gwa(3, {QStringLiteral("Praxis"), 12, 2.25}), QStringLiteral("Praxis hat 12 Aufträge (2,2%)"));
    // %5d pads 42 on the left to five places and %-4s pads "ab" on the right to four. %1:s and
    // %0:d pick arguments 1 and 0 by index, which gives "ab42". %2:n then takes 1234567.5, and the
    // plain %x goes on after that index with 255, giving FF.
    demo.english->WordItems().GetItem(4)->SetText(QStringLiteral("[%5d|%-4s|%1:s%0:d|%2:n|%x]"));
    EXPECT_EQ(demo.library.Gwa(4, {42, QStringLiteral("ab"), 1234567.5, 255}),
              QStringLiteral("[   42|ab  |ab42|1.234.567,50|FF]"));
    TProtocolCapture protocol;
    // One number cannot fill a pattern that starts with %s and wants three values. The word then
    // comes back unformatted and one protocol entry is made; the capture starts just before, so
    // nothing earlier is counted.
    EXPECT_EQ(demo.library.Gwa(3, {12}), demo.english->WordItems().GetItem(3)->Text());
    EXPECT_EQ(protocol.Entries().size(), 1u);

    // An identifier no language has leaves no active language.
    demo.library.SetActiveLanguageGUID(QStringLiteral("NONE"));
    // An unknown identifier gives index -1, whereas a library without languages reports 0. Gw has
    // to cope with both.
    EXPECT_EQ(demo.library.ActiveLanguageIndex(), -1);
    EXPECT_EQ(demo.library.Gw(0), LanguageError);
    demo.library.SetActiveLanguageGUID(demo.master->GUID().toLower()); // identifiers ignore case
    EXPECT_EQ(demo.library.Gw(0), QStringLiteral("m0"));
}

TEST(WordLibrary, VisibleMessages)
{
    // The master has words 0 to 9 and English words 0 to 4, so word 7 exists in the master alone
    // and word 2 in both.
    TDemoLibrary demo(10, 5);
    EXPECT_TRUE(demo.library.WantVisibleMessage(2));
    // Building the demo has already changed the library. Clearing the flag here makes the later
    // check prove that SetVisibleMessage set it.
    demo.library.SetChanged(false);
    demo.library.SetVisibleMessage(7, false); // only the master has word 7
    EXPECT_TRUE(demo.master->WordItems().GetItem(7)->UnVisible());
    EXPECT_TRUE(demo.library.Changed());
    // Hiding a word that both languages have must reach both of them: the active language answers
    // the question below, and the master is checked directly.
    demo.library.SetVisibleMessage(2, false);
    EXPECT_FALSE(demo.library.WantVisibleMessage(2));
    EXPECT_TRUE(demo.master->WordItems().GetItem(2)->UnVisible());
    EXPECT_FALSE(demo.library.WantVisibleMessage(7)); // beyond the active language
    TLanguageManager manager;
    // A null library counts as "do not show", while word 3, which nobody has hidden, is still
    // wanted.
    EXPECT_FALSE(manager.WantVisibleMessageEX(nullptr, 2));
    EXPECT_TRUE(manager.WantVisibleMessageEXEX(&demo.library, 3, {}));
}

TEST(WordLibrary, ChangesReachTheLibrary)
{
    TDemoLibrary demo;
    int changes = 0;
    // The handler is attached after the demo is built, so the count starts at the first edit
    // below.
    demo.library.OnChange = [&](TLanguages*) { ++changes; };
    demo.library.SetChanged(false);
    demo.english->WordItems().GetItem(1)->SetText(QStringLiteral("e1")); // same value: no change
    EXPECT_EQ(changes, 0);
    demo.english->WordItems().GetItem(1)->SetText(QStringLiteral("one"));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(demo.library.Changed());
    // Renaming the library sets the changed flag but does not call OnChange, so the count stays at
    // 1. Code that listens to the event alone does not hear of a new name.
    demo.library.SetChanged(false);
    demo.library.SetBibliothekenName(QStringLiteral("Bibliothek"));
    EXPECT_TRUE(demo.library.Changed());
    EXPECT_EQ(changes, 1);
}

TEST(WordLibrary, NamesOfNewLanguages)
{
    TLanguages library;
    // The expected numbers fit a search that starts at the language count plus one and goes up
    // while the name is taken. Add counts the new language already, so the first one becomes
    // Language2. With Language4 taken by the first entry, the third language moves on to
    // Language5.
    EXPECT_EQ(library.GetNewLanguageName(QStringLiteral("Language")), QStringLiteral("Language1"));
    EXPECT_EQ(library.Add()->Name(), QStringLiteral("Language2"));
    EXPECT_EQ(library.Add()->Name(), QStringLiteral("Language3"));
    library.GetItem(0)->SetName(QStringLiteral("Language4"));
    EXPECT_EQ(library.Add()->Name(), QStringLiteral("Language5"));
    EXPECT_EQ(library.GetNewLanguageName(QStringLiteral("Language")), QStringLiteral("Language6"));
    // The identifier has 32 characters. The test with damaged records computes its byte offsets
    // from this length.
    EXPECT_EQ(library.GetItem(0)->GUID().size(), 32);
    EXPECT_NE(library.GetItem(0)->GUID(), library.GetItem(1)->GUID());

    // Names must be unique without regard to case, so "language4" collides with the first entry's
    // "Language4".
    EXPECT_FALSE(library.GetItem(1)->CheckChangeName(QStringLiteral("language4")));
    // Despite its name the call also sets the name: IndexOfName finds "deutsch" at index 1
    // afterwards.
    EXPECT_TRUE(library.GetItem(1)->CheckChangeName(QStringLiteral("Deutsch")));
    EXPECT_TRUE(library.GetItem(1)->CheckChangeName(QStringLiteral("DEUTSCH"))); // its own name
    EXPECT_EQ(library.IndexOfName(QStringLiteral("deutsch")), 1);
    // The argument's folder is dropped and its name is cut at the first dot, so "Worte.v1.txt"
    // becomes "Worte.Lan". The library's own path goes in front; here it is empty, which leaves
    // just the slash.
    EXPECT_EQ(library.GetDefaultLanguageFileName(QStringLiteral("/x/y/Worte.v1.txt")),
              QStringLiteral("/Worte.Lan"));
    EXPECT_EQ(TLanguages(QStringLiteral("/lang")).GetDefaultLanguageFileName(QStringLiteral("Worte.txt")),
              QStringLiteral("/lang/Worte.Lan"));
}

TEST(WordLibrary, WordFileLines)
{
    TWordItems words;
    TWordItem* w = words.Add();
    w->SetID(7);
    w->SetText(QStringLiteral("a|b\r\nc"));
    w->SetBeschreibung(QStringLiteral("Menü"));
    w->SetCanUnVisible(true);
    words.Add()->SetID(8);
    EXPECT_EQ(words.Text(), QStringLiteral("7|a\u00FEb#>c|Menü|0|1\r\n8|||0|0\r\n"));
    // The search compares the text as it was set, not in its file form, and case counts.
    EXPECT_EQ(words.IndexOfText(QStringLiteral("a|b\r\nc")), 0);
    EXPECT_EQ(words.IndexOfText(QStringLiteral("A|b\r\nc")), -1);
    // ID and position are different things here: ID 8 sits at position 1.
    EXPECT_EQ(words.WordItemOfID(8), words.GetItem(1));
    EXPECT_EQ(words.WordItemOfID(9), nullptr);
}

TEST(WordLibrary, LanguageReadsAWordFile)
{
    TTempFolder folder;
    // The first file has descriptions and CRLF line ends, the second has neither; both leave out
    // the two flags. The reader has to accept all of this.
    QByteArray twelve, eight;
    for (int i = 0; i < 12; ++i)
        twelve += QByteArray::number(i) + "|w" + QByteArray::number(i) + "|d#>x\r\n";
    for (int i = 0; i < 8; ++i)
        eight += QByteArray::number(i) + "|w" + QByteArray::number(i) + "\n";

    TDemoLibrary demo(10, 0);
    ASSERT_TRUE(demo.english->LoadFromFile(folder.Write(QStringLiteral("12.txt"), twelve)));
    ASSERT_EQ(demo.english->WordItems().Count(), 10);
    EXPECT_EQ(demo.english->WordItems().GetItem(9)->Text(), QStringLiteral("w9"));
    EXPECT_EQ(demo.english->WordItems().GetItem(9)->Beschreibung(), QStringLiteral("d\r\nx"));

    TDemoLibrary other(10, 0);
    ASSERT_TRUE(other.english->LoadFromFile(folder.Write(QStringLiteral("8.txt"), eight)));
    // The file ends at word 7, and the words 8 and 9 are filled up from the master so that the
    // counts match.
    EXPECT_EQ(Texts(other.english), QStringList({"w0", "w1", "w2", "w3", "w4", "w5", "w6", "w7", "m8", "m9"}));

    // The master appends a word per line.
    TLanguages single;
    // The first language added is the master, which has no other language to limit it.
    TLanguage* master = single.Add();
    ASSERT_TRUE(master->LoadFromFile(folder.Path(QStringLiteral("8.txt"))));
    EXPECT_EQ(master->WordItems().Count(), 8);
    EXPECT_FALSE(master->LoadFromFile(folder.Path(QStringLiteral("missing.txt"))));
}

TEST(WordLibrary, FolderImport)
{
    TTempFolder folder;
    const QString updates = folder.Path(QStringLiteral("Updates"));
    // The lines are out of order on purpose, because a word is placed by its number. Byte A6 in
    // the text is read as a bar, giving "Ja|Nein", while byte FE in a description is kept.
    folder.Write(QStringLiteral("Updates/German/Worte.txt"),
                 "0|Datei|Menü\r\n2|Ja\xa6Nein|a#>b|1|1\r\n1|Ende|x\xfe|1|0\r\n");
    // Word 5 forces the gaps at 0, 2, 3 and 4 to be filled. The line with number 99999999 must not
    // be followed, or the filling would create nearly a hundred million words.
    folder.Write(QStringLiteral("Updates/English/Worte.txt"), "5|Five|d|1|0\r\n1|End\r\n99999999|Huge\r\n");
    // A folder whose name starts with a dot must not become a language; the count of 2 below
    // proves it.
    folder.MakeFolder(QStringLiteral("Updates/.hidden"));

    TLanguages library(folder.MakeFolder(QStringLiteral("Lang")));
    library.CheckUpdates(updates, QStringLiteral("Worte"), true);

    // Folders come in alphabetical order: English first, so it is the master.
    ASSERT_EQ(library.Count(), 2);
    TLanguage* english = library.GetItem(0);
    TLanguage* german = library.GetItem(1);
    EXPECT_EQ(english->Name(), QStringLiteral("English"));
    EXPECT_EQ(library.ActiveLanguageGUID(), english->GUID());
    EXPECT_EQ(english->Verfasser(), QStringLiteral("Automatic Import"));
    EXPECT_TRUE(english->CanEdit());
    // Words 1 and 5 come from the file, and the numbers between and before them get the filler
    // text.
    EXPECT_EQ(Texts(english), QStringList({"Autofill", "End", "Autofill", "Autofill", "Autofill", "Five"}));
    const TWordItem* five = english->WordItems().GetItem(5);
    EXPECT_EQ(five->ID(), 5);
    // Word 5 is new, so the flags 1 and 0 at the end of its line are taken over.
    EXPECT_TRUE(five->UnVisible());
    EXPECT_FALSE(five->CanUnVisible());
    EXPECT_EQ(english->WordItems().GetItem(3)->ID(), 3);
    EXPECT_EQ(english->WordItems().GetItem(3)->Beschreibung(), QStringLiteral("Autofill"));

    // The second language keeps its own name and identifier; it starts from
    // the master's words only.
    EXPECT_EQ(german->Name(), QStringLiteral("German"));
    EXPECT_NE(german->GUID(), english->GUID());
    EXPECT_EQ(german->Verfasser(), QStringLiteral("Automatic Import"));
    // Words 0 to 2 come from the German file and replace what was copied from the master. Words 3
    // and 4 keep the filler, and word 5 keeps the English text.
    EXPECT_EQ(Texts(german), QStringList({"Datei", "Ende", "Ja|Nein", "Autofill", "Autofill", "Five"}));
    EXPECT_EQ(german->WordItems().GetItem(2)->Beschreibung(), QStringLiteral("a\r\nb"));
    EXPECT_EQ(german->WordItems().GetItem(1)->Beschreibung(), QStringLiteral("x\u00FE")); // U+00FE stays
    // Existing words keep their flags.
    EXPECT_FALSE(german->WordItems().GetItem(1)->UnVisible());

    // Saved as the default library file; German files stay, others move.
    const QString saved = folder.Path(QStringLiteral("Lang/Worte.Lan"));
    EXPECT_TRUE(QFileInfo::exists(saved));
    // Saving clears the changed flag, so a later check does not see unsaved work.
    EXPECT_FALSE(library.Changed());
    EXPECT_TRUE(folder.Exists(QStringLiteral("Updates/German/Worte.txt")));
    EXPECT_FALSE(folder.Exists(QStringLiteral("Updates/English/Worte.txt")));
    EXPECT_TRUE(folder.Exists(QStringLiteral("Updates/English/Recycle/Worte.txt")));

    // Reading the file into a second library shows that what was saved is what the first one holds
    // in memory.
    TLanguages loaded(folder.Path(QStringLiteral("Lang")));
    ASSERT_TRUE(loaded.LoadFromFile(saved));
    EXPECT_EQ(Texts(loaded.GetItem(1)), Texts(german));
}

TEST(WordLibrary, MasterImportExtendsTheOtherLanguages)
{
    TTempFolder folder;
    TDemoLibrary demo(3, 3);
    // Folders are matched to languages by name. With this name the file updates the existing
    // master instead of adding a third language.
    demo.master->SetName(QStringLiteral("Master"));
    demo.master->WordItems().GetItem(2)->SetCanUnVisible(true);
    folder.Write(QStringLiteral("Up/Master/W.txt"), "4|vier\r\n");
    demo.library.CheckUpdates(folder.Path(QStringLiteral("Up")), QStringLiteral("W"), false);
    EXPECT_EQ(Texts(demo.master), QStringList({"m0", "m1", "m2", "Autofill", "vier"}));
    // Word 4 extends the master, and the filler closes the gap at 3. The other language receives
    // both new words as well, so its positions still line up, while its own words 0 to 2 stay as
    // they were.
    EXPECT_EQ(Texts(demo.english), QStringList({"e0", "e1", "e2", "Autofill", "vier"}));
    EXPECT_EQ(demo.english->WordItems().GetItem(4)->ID(), 4);
    // Without MoveFiles the file stays.
    EXPECT_TRUE(folder.Exists(QStringLiteral("Up/Master/W.txt")));
}

// These helpers build the expected record by hand, independent of the code being tested. Integers
// are four bytes with the lowest byte first, whatever the machine's own order.
QByteArray Int32(qint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// A string is its length in bytes followed by the bytes, with no terminator: "G1" becomes 02 00 00
// 00 47 31.
QByteArray Str(const QByteArray& s)
{
    return Int32(qint32(s.size())) + s;
}

QByteArray Bool(bool v)
{
    return QByteArray(1, v ? '\1' : '\0');
}

QByteArray Double(double v)
{
    QByteArray b(8, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

TEST(WordLibrary, LibraryRecordLayout)
{
    TLanguages library;
    TLanguage* language = library.Add();
    language->SetName(QStringLiteral("Deutsch"));
    // A short identifier set by hand replaces the random one, since the record must be the same on
    // each run.
    language->SetGUID(QStringLiteral("G1"));
    language->SetCanEdit(true);
    language->SetLastEdit(45000.5);
    language->SetVerfasser(QStringLiteral("Jürgen"));
    language->SetCreated(44000.25);
    language->SetImageIndex(3);
    TWordItem* word = language->WordItems().Add();
    word->SetID(12);
    word->SetText(QStringLiteral("Größe"));
    word->SetUnVisible(true);
    library.SetActiveLanguageGUID(QStringLiteral("G1"));
    library.SetLastGermanFileImport(45001.0);
    library.SetBibliothekenName(QStringLiteral("Bib"));

    // The head is 100 zero bytes, the active identifier, the version 1 and the language count 1.
    // The language follows with its word, and the library's own values close the record. Umlauts
    // take one byte each. "\xdf" and "e" are separate literals because a hex escape would swallow
    // the "e" as another digit. Any change of order or size here makes existing files unreadable.
    const QByteArray expected = QByteArray(100, '\0') + Str("G1") + Int32(1) + Int32(1) +
                                Str("Deutsch") + Str("G1") + Bool(true) + Bool(false) + Double(45000.5) +
                                Str("J\xfcrgen") + Double(44000.25) + Int32(1) + Int32(12) + Str("Gr\xf6\xdf" "e") +
                                Str("") + Bool(true) + Bool(false) + QByteArray(18, '\0') + QByteArray(100, '\0') + Int32(3) +
                                QByteArray(96, '\0') + Double(0) + Double(45001.0) + Str("Bib") +
                                QByteArray(980, '\0');
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    ASSERT_TRUE(library.SaveToStream(buffer));
    // Compared as hex so that a failure prints readable bytes.
    EXPECT_EQ(buffer.data().toHex(), expected.toHex());
    EXPECT_FALSE(library.Changed());

    // Read back: the languages are appended.
    TLanguages copy;
    // One language exists before loading, so the one that is read has to appear at index 1.
    copy.Add();
    // Writing left the position at the end of the buffer; without going back there would be
    // nothing to read.
    buffer.seek(0);
    ASSERT_TRUE(copy.LoadFromStream(buffer));
    ASSERT_EQ(copy.Count(), 2);
    const TLanguage* read = copy.GetItem(1);
    EXPECT_EQ(read->Name(), QStringLiteral("Deutsch"));
    EXPECT_EQ(read->Verfasser(), QStringLiteral("Jürgen"));
    EXPECT_EQ(read->LastEdit(), 45000.5);
    EXPECT_EQ(read->ImageIndex(), 3);
    EXPECT_EQ(read->WordItems().GetItem(0)->Text(), QStringLiteral("Größe"));
    EXPECT_TRUE(read->WordItems().GetItem(0)->UnVisible());
    EXPECT_EQ(copy.BibliothekenName(), QStringLiteral("Bib"));
    EXPECT_EQ(copy.LastGermanFileImport(), 45001.0);
    EXPECT_FALSE(copy.Changed());

    // The string form carries the same bytes two per character.
    const QString text = library.SaveToString();
    EXPECT_EQ(text.size(), expected.size());
    EXPECT_EQ(text[0], QChar(0));
    TLanguages fromText;
    ASSERT_TRUE(fromText.LoadFromString(text));
    EXPECT_EQ(fromText.GetItem(0)->Name(), QStringLiteral("Deutsch"));
    EXPECT_FALSE(fromText.LoadFromString(QString()));
}

TEST(WordLibrary, BadLibraryRecordsAreRefusedAndChangeNothing)
{
    TDemoLibrary demo;
    QBuffer good;
    good.open(QIODevice::ReadWrite);
    ASSERT_TRUE(demo.library.SaveToStream(good));
    const QByteArray bytes = good.data();

    QByteArray newer = bytes;
    // The offset is 100 zero bytes, 4 bytes of string length and 32 characters of identifier, so
    // the version starts at 136. This holds because the demo has an active language with a
    // generated identifier.
    newer.replace(100 + 4 + 32, 4, Int32(2)); // the version after the active identifier
    QByteArray hugeCount = bytes;
    // The language count follows the four version bytes, at offset 140. A count this large must be
    // refused before it is used to reserve memory or run a loop.
    hugeCount.replace(100 + 4 + 32 + 4, 4, Int32(0x7FFFFFFF));
    QByteArray negativeCount = bytes;
    negativeCount.replace(100 + 4 + 32 + 4, 4, Int32(-1));
    const struct {
        const char* name;
        QByteArray record;
    } cases[] = {
        {"newer version", newer},
        {"truncated in a word", bytes.left(400)},
        {"truncated at the end", bytes.left(bytes.size() - 1)},
        {"huge language count", hugeCount},
        {"negative language count", negativeCount},
        {"empty", QByteArray()},
    };
    TTempFolder folder;
    for (const auto& c : cases) {
        TLanguages library;
        // The pointer is kept to prove that the language already there is the same object
        // afterwards, not an equal copy built during a rollback.
        TLanguage* kept = library.Add();
        library.SetChanged(false);
        TProtocolCapture protocol;
        // QBuffer wants a byte array it may change, and the table entry is const, so each case
        // gets its own copy.
        QByteArray record = c.record;
        QBuffer buffer(&record);
        buffer.open(QIODevice::ReadOnly);
        EXPECT_FALSE(library.LoadFromStream(buffer)) << c.name;
        EXPECT_EQ(library.Count(), 1) << c.name;
        EXPECT_EQ(library.GetItem(0), kept) << c.name;
        // The version in the refused record must not stick; for the newer one that would leave 2
        // here.
        EXPECT_EQ(library.Version(), 1) << c.name;
        EXPECT_EQ(library.ActiveLanguageGUID(), QString()) << c.name;
        EXPECT_FALSE(protocol.Entries().empty()) << c.name;
        // The file form refuses it as well.
        EXPECT_FALSE(library.LoadFromFile(folder.Write(QStringLiteral("bad.Lan"), c.record))) << c.name;
    }
    TLanguages library;
    EXPECT_FALSE(library.LoadFromFile(folder.Path(QStringLiteral("missing.Lan"))));
}

TEST(WordLibrary, LoadingAFileChoosesTheActiveLanguage)
{
    TTempFolder folder;
    TDemoLibrary demo;
    const QString file = folder.Path(QStringLiteral("demo.Lan"));
    ASSERT_TRUE(demo.library.SaveToFile(file));
    TLanguages loaded;
    ASSERT_TRUE(loaded.LoadFromFile(file));
    EXPECT_EQ(loaded.ActiveLanguageIndex(), 1);
    EXPECT_EQ(loaded.Gw(4), QStringLiteral("e4"));

    // With no active identifier in the file, LoadFromFile makes the first language active, so the
    // words come from the master.
    demo.library.SetActiveLanguageGUID(QString());
    ASSERT_TRUE(demo.library.SaveToFile(file));
    TLanguages first;
    ASSERT_TRUE(first.LoadFromFile(file));
    EXPECT_EQ(first.ActiveLanguageGUID(), first.GetItem(0)->GUID());
    EXPECT_EQ(first.Gw(4), QStringLiteral("m4"));
}

TEST(WordLibrary, TranslateTextAcrossTheSlots)
{
    TDemoLibrary one;
    TDemoLibrary two;
    two.master->WordItems().GetItem(1)->SetText(QStringLiteral("Speichern"));
    two.english->WordItems().GetItem(1)->SetText(QStringLiteral("Save"));
    two.master->WordItems().GetItem(2)->SetText(QStringLiteral("Öffnen"));
    two.english->WordItems().GetItem(2)->SetText(QString());
    // Slot 1 stays empty between the two, so the search must pass over it. "Speichern" is unknown
    // in slot 0 and is found in slot 2 as the master's word 1, whose English counterpart is
    // "Save".
    TScopedSlot slot0(0, &one.library);
    TScopedSlot slot2(2, &two.library);
    const struct {
        QString text;
        QString result;
    } cases[] = {
        {QStringLiteral("m3"), QStringLiteral("e3")},                 // the first slot knows it
        {QStringLiteral("Speichern"), QStringLiteral("Save")},        // the third does
        {QStringLiteral("Öffnen"), QStringLiteral("Öffnen")},         // an empty translation: the master's
        {QStringLiteral("Unbekannt"), QStringLiteral("fallback")},    // the last slot tried is empty
        {QString(), QStringLiteral("fallback")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LanguageUtils::TranslateText(c.text, QStringLiteral("fallback")), c.result) << c.text.toStdString();
}

TEST(WordLibrary, GlobalWordsFollowTheActiveLanguage)
{
    TLanguageManager manager;
    // Taken before the first call, so the value to restore is the untouched one.
    const QString yes = StringsAndCharsUtils::YesText;
    manager.TranslateGlobalWords(); // no library: the German defaults stay
    EXPECT_EQ(StringsAndCharsUtils::YesText, QStringLiteral("Ja"));
    EXPECT_EQ(WMisc::ShortDayNames[0], QStringLiteral("Mo"));

    // The global words use numbers above 1000, such as 1012 below, so the usual ten words would
    // not reach them.
    TDemoLibrary demo(1100, 1100);
    demo.english->WordItems().GetItem(368)->SetText(QStringLiteral("Yes"));
    demo.english->WordItems().GetItem(753)->SetText(QStringLiteral("Mon"));
    demo.english->WordItems().GetItem(122)->SetText(QStringLiteral("Sunday"));
    // These are copies, not references. TranslateGlobalWords writes into the globals, and the old
    // values are needed at the end.
    const auto shortDays = WMisc::ShortDayNames;
    const auto longDays = WMisc::LongDayNames;
    const QStringList texts = {StringsAndCharsUtils::YesUpperText, StringsAndCharsUtils::NoUpperText,
                               StringsAndCharsUtils::NoText,       StringsAndCharsUtils::AndText,
                               StringsAndCharsUtils::OrText,       StringsAndCharsUtils::AndCapitalText,
                               StringsAndCharsUtils::OrCapitalText};
    {
        TScopedSlot slot(1, &demo.library);
        manager.TranslateGlobalWords();
        EXPECT_EQ(StringsAndCharsUtils::YesText, QStringLiteral("Yes"));
        EXPECT_EQ(WMisc::ShortDayNames[0], QStringLiteral("Mon"));
        EXPECT_EQ(WMisc::LongDayNames[6], QStringLiteral("Sunday"));
        // This word was not renamed, so its text shows directly which number is read.
        EXPECT_EQ(StringsAndCharsUtils::OrCapitalText, QStringLiteral("e1012"));
    }
    // Leaving the block has emptied the slot, but the translated words stay in the globals and
    // later tests would see them. The checks above are EXPECT, which goes on after a failure, so
    // this restoring is reached even then.
    StringsAndCharsUtils::YesText = yes;
    WMisc::ShortDayNames = shortDays;
    WMisc::LongDayNames = longDays;
    StringsAndCharsUtils::YesUpperText = texts[0];
    StringsAndCharsUtils::NoUpperText = texts[1];
    StringsAndCharsUtils::NoText = texts[2];
    StringsAndCharsUtils::AndText = texts[3];
    StringsAndCharsUtils::OrText = texts[4];
    StringsAndCharsUtils::AndCapitalText = texts[5];
    StringsAndCharsUtils::OrCapitalText = texts[6];
}

TEST(Countries, Table)
{
    TCountriesManager countries;
    ASSERT_EQ(countries.CountryList().size(), 141);
    // The first three fields are code, language and country. NameOfCode joins the second and third
    // to "German (Germany)", or gives the language alone when its flag is false.
    EXPECT_EQ(countries.CountryList().first(), QStringLiteral("0436;Afrikaans;South Africa;1252;AFK"));
    EXPECT_EQ(countries.CountryList().last().left(4), QStringLiteral("042a"));
    EXPECT_EQ(countries.NameOfCode(QStringLiteral("0407"), true), QStringLiteral("German (Germany)"));
    EXPECT_EQ(countries.NameOfCode(QStringLiteral("0407"), false), QStringLiteral("German"));
    EXPECT_EQ(countries.NameOfCode(QStringLiteral("ffff"), true), QString());
    EXPECT_EQ(countries.IndexOfCountyCode(QStringLiteral("ffff")), -1);
    EXPECT_EQ(countries.IndexOfCountyCode(QStringLiteral("0C07")), -1); // codes compare exactly
    const int austria = countries.IndexOfCountyCode(QStringLiteral("0c07"));
    EXPECT_EQ(countries.CountryList()[austria], QStringLiteral("0c07;German;Austria;1252;DEA"));
    // The name is compared without regard to case but has to be complete. "German" alone fits
    // several countries and finds nothing.
    EXPECT_EQ(countries.CodeOfName(QStringLiteral("german (switzerland)")), QStringLiteral("0807"));
    EXPECT_EQ(countries.CodeOfName(QStringLiteral("German")), QString());
    EXPECT_EQ(countries.CodeOfGerman(), QStringLiteral("0407"));
    // 141 is the first index past the end. Both ends outside the range give an empty string
    // instead of an error.
    EXPECT_EQ(countries.NameOfIndex(141, false), QString());
    EXPECT_EQ(countries.CodeOfIndex(-1), QString());
    // Both variables are filled beforehand to show that a failed call leaves the caller's values
    // alone.
    QString code = QStringLiteral("kept"), name = QStringLiteral("kept");
    EXPECT_FALSE(countries.CodeAndNameOfIndex(141, code, name));
    EXPECT_EQ(code, QStringLiteral("kept"));
    EXPECT_TRUE(countries.CodeAndNameOfIndex(austria, code, name));
    EXPECT_EQ(name, QStringLiteral("German (Austria)"));
    EXPECT_TRUE(countries.Names().startsWith(QStringLiteral("Afrikaans (South Africa);Albanian (Albania);")));
    EXPECT_FALSE(countries.Names().endsWith(u';'));
    EXPECT_TRUE(countries.NamesAndCodesToString().endsWith(QStringLiteral("Vietnamese (Vietnam)|042a")));
    EXPECT_EQ(countries.CountryList()[countries.IndexOfCountyCode(QStringLiteral("0445"))].split(u';')[3],
              QStringLiteral("fehlt"));

    // Every code appears once and is four lower-case hex digits.
    QStringList codes;
    for (const QString& line : countries.CountryList()) {
        const QStringList fields = line.split(u';');
        ASSERT_EQ(fields.size(), 5) << line.toStdString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{4}$")).match(fields[0]).hasMatch());
        codes << fields[0];
    }
    codes.removeDuplicates();
    EXPECT_EQ(codes.size(), 141);
}

// FillCombobox gets a QObject and sets ItemIndex on it, so an object with that property is enough
// and no window is needed. Q_OBJECT in a source file requires the .moc include at the end.
class TDemoCombo : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int ItemIndex MEMBER FItemIndex)

public:
    // The start value differs from -1 and 0, so that a call which should do nothing cannot reset
    // it unseen.
    int FItemIndex = 5;
};

TEST(Countries, FillCombobox)
{
    TCountriesManager countries;
    TDemoCombo combo;
    QStringList items;
    // With the combo box or the list absent, the call changes neither of them.
    countries.FillCombobox(&combo, nullptr, QStringLiteral("0407"));
    countries.FillCombobox(nullptr, &items, QStringLiteral("0407"));
    EXPECT_TRUE(items.isEmpty());
    EXPECT_EQ(combo.FItemIndex, 5);
    countries.FillCombobox(&combo, &items, QStringLiteral("0407"));
    ASSERT_EQ(items.size(), 141);
    // The index must point at the entry of the given code in the list that was just filled.
    EXPECT_EQ(items[combo.FItemIndex], QStringLiteral("German (Germany)"));
}

TEST(Countries, ManagersAreMadeAndFreedTogether)
{
    LanguageUtils::CreateLanguageManagers();
    ASSERT_NE(LanguageManager, nullptr);
    ASSERT_NE(CountriesManager, nullptr);
    // Comparing addresses shows that LandName gives access to one lasting object, not a new one
    // per call.
    EXPECT_EQ(&LanguageManager->LandName(), &LanguageManager->LandName());
    LanguageUtils::FreeLanguageManagers();
    // The global pointers are reset to null when freed, so code that checks them does not reach a
    // dead manager.
    EXPECT_EQ(LanguageManager, nullptr);
    EXPECT_EQ(CountriesManager, nullptr);
}

} // namespace

#include "LanguageUtilsTest.moc"
