// The patient editor of a client logged in to a service: what it shows,
// what typing and choosing write into the patient and raise on the hub (the
// rows stay local), how it follows its row through a reload and a delete
// elsewhere, and that it is read-only while the service is away.
#include "client/editors/EditPatientFrm.h"
#include "client/model/HubSignals.h"
#include "client/model/PatientEditUtils.h"
#include "client/ui/ComboPanelUtils.h"
#include "client/ui/ListPanelUtils.h"
#include "client/ui/MyControlsUtils.h"
#include "client/ui/RectangleControlsUtils.h"
#include "client/ui/ValidationUtils.h"
#include "core/DateTimeUtils.h"
#include "messaging/EventHandlerUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "platform/CodePage.h"
#include "tests/client/ClientServiceFixture.h"
#include "tests/client/ClientShots.h"
#include "tests/client/ScriptedQuestions.h"
#include "tests/client/TypeKeys.h"

#include <QApplication>
#include <QClipboard>
#include <QListWidgetItem>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using TypeKeys::Type;

class EditPatientTest : public ClientServiceTest
{
protected:
    void SetUp() override
    {
        ClientServiceTest::SetUp();
        ASSERT_TRUE(Connect());
        Parts().Mandanten->Clear();
        Parts().Patienten->Clear();
        const auto addMandant = [&](const char* Name, const char* BSNR) {
            TMandant* m = Parts().Mandanten->Add();
            m->SetInstitutionsname(Name);
            m->SetBSNR(BSNR);
            return m;
        };
        Nord = addMandant("Praxis Nord", "381234500");
        TUser* u = Nord->Users()->Add();
        u->SetNachname("Nordmann");
        u->SetLANR("111111101");
        Sued = addMandant("Praxis S\xFC"
                          "d",
                          "12");
        TUser* s = Sued->Users()->Add();
        s->SetNachname("S\xFC"
                       "dmann");
        s->SetLANR("222222201");
        TUser* same = Sued->Users()->Add();
        same->SetNachname("Zweitarzt");
        same->SetLANR("111111101");
        Row = Parts().Patienten->Add();
        Row->SetNachname("Neuer Patient");
        Row->SetBSNR("381234500");
        Row->SetLANR("111111101");
        QObject::connect(
            Parts().Hubs, &THubSignals::PatientUpdated, &Context, [this](void*, TPatient* P, bool Delete) {
                Sent << QString::fromLatin1(P->ID()) + (Delete ? QStringLiteral(" delete") : QString());
            });
    }

    TfrmEditPatient* Open() { return new TfrmEditPatient(Parts(), Row->ID()); }

    static QListWidgetItem* ItemOfText(TComboPanel* Combo, const QString& Text)
    {
        for (int i = 0; i < Combo->ListPanel()->count(); ++i)
            if (Combo->ListPanel()->item(i)->text() == Text)
                return Combo->ListPanel()->item(i);
        return nullptr;
    }

    QObject Context;
    TMandant* Nord = nullptr;
    TMandant* Sued = nullptr;
    TPatient* Row = nullptr;
    QStringList Sent;
};

TEST_F(EditPatientTest, ShowsThePatientWithAnEmptyBirthDateAndItsExactPractice)
{
    Row->SetVorname("J\xFCrgen");
    QPointer<TfrmEditPatient> editor = Open();
    EXPECT_EQ(editor->Edit("Vorname")->text(), QStringLiteral("Jürgen"));
    EXPECT_EQ(editor->Edit("Geburtsdatum")->text(), QString());
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Patient Neuer Patient, Jürgen"));
    EXPECT_EQ(editor->ComboMandant()->GetID(), Nord->ID());
    EXPECT_EQ(editor->ComboUser()->GetID(), Nord->Users()->GetItem(0)->ID());
    EXPECT_EQ(editor->ComboUser()->Count(), 1);
    delete editor;

    // A number that is only part of another practice's selects nothing.
    Row->SetBSNR("1234");
    editor = Open();
    EXPECT_EQ(editor->ComboMandant()->GetID(), QByteArray());
    EXPECT_EQ(editor->ComboUser()->Count(), 0);
    delete editor;
    Row->SetBSNR("12");
    editor = Open();
    EXPECT_EQ(editor->ComboMandant()->GetID(), Sued->ID());
    delete editor;
}

TEST_F(EditPatientTest, TypingWritesEachFieldAndSendsThePatientAtEveryChange)
{
    QPointer<TfrmEditPatient> editor = Open();
    editor->show();
    struct TCase
    {
        QByteArray Property;
        QString Typed;
        std::function<QByteArray(const TPatient&)> Stored;
    };
    const TCase cases[] = {
        {"Nachname", QStringLiteral("Müller"), [](const TPatient& P) { return P.Nachname(); }},
        {"Strasse", QStringLiteral("Hauptstraße 1"), [](const TPatient& P) { return P.Strasse(); }},
        {"AISID", QStringLiteral("4711"), [](const TPatient& P) { return P.AISID(); }},
        {"Kostenträgerkennung", QStringLiteral("108310400"),
         [](const TPatient& P) { return P.Kostenträgerkennung(); }},
        {"Email", QStringLiteral("a@b.de"), [](const TPatient& P) { return P.Email(); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Property.constData());
        MyControlsUtils::TEditEx* edit = editor->Edit(c.Property);
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        edit->selectAll();
        Sent.clear();
        Type(edit, c.Typed);
        EXPECT_EQ(c.Stored(*Row), CodePage::UnicodeToAnsi(c.Typed));
        EXPECT_GE(Sent.size(), c.Typed.size()) << "one send per keystroke";
    }
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Patient Müller"));

    // The birth date stays empty until the text is a date; then it is that date.
    MyControlsUtils::TEditEx* date = editor->Edit("Geburtsdatum");
    date->setFocus();
    Type(date, QStringLiteral("14.0"));
    EXPECT_EQ(Row->Geburtsdatum(), 0.0);
    Type(date, QStringLiteral("3.1961"));
    EXPECT_EQ(DateTimeUtils::DateTimeToText("dd/mm/yyyy", Row->Geburtsdatum()), QStringLiteral("14.03.1961"));
    QTest::keyClick(date, Qt::Key_Backspace);
    EXPECT_EQ(date->text(), QStringLiteral("14.03.196"));

    Sent.clear();
    QTest::mouseClick(editor->SliderPrivat(), Qt::LeftButton);
    EXPECT_TRUE(Row->Privat());
    EXPECT_EQ(Sent.size(), 1);
    delete editor;
}

// A birth date that does not exist used to be stored as none while the
// field still showed it: the operator took it as saved. Now the field says
// it is no date and the patient keeps the date it had.
TEST_F(EditPatientTest, ABirthDateThatDoesNotExistIsMarkedAndTheStoredDateStays)
{
    Row->SetGeburtsdatum(DateTimeUtils::TextToDateDef(QStringLiteral("14.03.1961")));
    const double before = Row->Geburtsdatum();
    const std::unique_ptr<TfrmEditPatient> editor(Open());
    editor->show();
    MyControlsUtils::TEditEx* date = editor->Edit("Geburtsdatum");
    const auto mark = [&] { return ValidationUtils::FindErrorShape(date, false); };
    ASSERT_EQ(mark(), nullptr);
    date->setFocus();
    date->selectAll();
    Sent.clear();
    Type(date, QStringLiteral("31.02.2020"));
    EXPECT_EQ(date->text(), QStringLiteral("31.02.2020")) << "the typing stays for the operator to mend";
    EXPECT_EQ(Row->Geburtsdatum(), before);
    EXPECT_TRUE(Sent.isEmpty()) << "nothing stored, nothing sent";
    ASSERT_NE(mark(), nullptr);
    EXPECT_EQ(mark()->toolTip(), PatientEditUtils::NoBirthDateHint);
    ClientShots::Save(*editor, QStringLiteral("patient-birth-date-refused"));

    // A two-digit year lies in the past; the mark goes with a date.
    date->selectAll();
    Type(date, QStringLiteral("1.2.60"));
    EXPECT_EQ(DateTimeUtils::DateTimeToText("dd/mm/yyyy", Row->Geburtsdatum()), QStringLiteral("01.02.1960"));
    EXPECT_EQ(mark(), nullptr);
    EXPECT_FALSE(Sent.isEmpty());
}

TEST_F(EditPatientTest, ChoosingAPracticeKeepsTheDoctorNumberAndOffersThatPracticesDoctors)
{
    QPointer<TfrmEditPatient> editor = Open();
    Sent.clear();
    editor->MandantChosen(ItemOfText(editor->ComboMandant(), QStringLiteral("Praxis Süd")));
    EXPECT_EQ(Row->BSNR(), QByteArray("12"));
    EXPECT_EQ(Row->LANR(), QByteArray("111111101"));
    EXPECT_EQ(Sent.size(), 1);
    EXPECT_EQ(editor->ComboUser()->Count(), 2);
    EXPECT_EQ(editor->ComboUser()->GetID(), Sued->Users()->GetItem(1)->ID());

    editor->UserChosen(ItemOfText(editor->ComboUser(), editor->ComboUser()->ListPanel()->item(0)->text()));
    EXPECT_EQ(Row->LANR(), QByteArray("222222201"));
    EXPECT_EQ(Sent.size(), 2);
    // A row that is gone from the practices writes and sends nothing.
    editor->MandantChosen(nullptr);
    EXPECT_EQ(Sent.size(), 2);
    delete editor;
}

// The editor holds the identifier: after a reload it edits the reloaded row;
// when the row is gone it says so and closes.
TEST_F(EditPatientTest, FollowsItsRowThroughAReloadAndClosesWhenItIsGone)
{
    QPointer<TfrmEditPatient> editor = Open();
    editor->show();
    const QByteArray id = Row->ID();
    Row->SetVorname("Alt");
    const QByteArray saved = Parts().Patienten->SaveToString();
    Parts().Patienten->Clear();
    ASSERT_TRUE(Parts().Patienten->LoadFromString(saved));
    MyEventHandler->TablesAreLoaded(nullptr);
    TPatient* reloaded = Parts().Patienten->PatientOfID(id);
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(editor->Edit("Vorname")->text(), QStringLiteral("Alt"));
    MyControlsUtils::TEditEx* vorname = editor->Edit("Vorname");
    vorname->setFocus();
    vorname->selectAll();
    Type(vorname, QStringLiteral("Neu"));
    EXPECT_EQ(reloaded->Vorname(), QByteArray("Neu"));
    EXPECT_TRUE(Questions.Messages.isEmpty());

    // Deleted elsewhere: the next keystroke finds no row.
    Parts().Patienten->DeleteItem(id);
    Type(vorname, QStringLiteral("x"));
    EXPECT_EQ(Questions.Messages.size(), 1);
    QTest::qWait(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(editor.isNull());

    // Deleted by a view: the editor closes as the delete is raised.
    Row = Parts().Patienten->Add();
    editor = Open();
    MyEventHandler->UpdatePatient(nullptr, Row, true);
    EXPECT_EQ(Questions.Messages.size(), 2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(editor.isNull());
}

TEST_F(EditPatientTest, TabMovesAmongTheInputsOnlyAndStopsAtTheFirstAndTheLast)
{
    QPointer<TfrmEditPatient> editor = Open();
    editor->show();
    editor->activateWindow();
    QWidget* first = editor->ComboMandant()->Edit();
    struct TCase
    {
        const char* Name;
        QWidget* From;
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        QWidget* To;
    };
    const TCase cases[] = {
        {"forwards", editor->Edit("Anrede"), Qt::Key_Tab, {}, editor->Edit("Titel")},
        // The key does not wrap.
        {"last stays", editor->Edit("Email"), Qt::Key_Tab, {}, editor->Edit("Email")},
        {"shift goes back", editor->Edit("Titel"), Qt::Key_Tab, Qt::ShiftModifier, editor->Edit("Anrede")},
        {"backtab goes back", editor->Edit("Titel"), Qt::Key_Backtab, Qt::ShiftModifier,
         editor->Edit("Anrede")},
        {"ctrl goes back", editor->Edit("Ort"), Qt::Key_Tab, Qt::ControlModifier, editor->Edit("Plz")},
        {"ctrl shift stays", editor->Edit("Ort"), Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier,
         editor->Edit("Ort")},
        // Before the practice's edit come only the tool bar's buttons.
        {"first stays", first, Qt::Key_Tab, Qt::ShiftModifier, first},
        // "Privat" stands at the end of the birth date's row and is reached
        // by Tab as a check box is (it used to need the mouse).
        {"to the switch", editor->Edit("Kostenträgerkennung"), Qt::Key_Tab, {}, editor->SliderPrivat()},
        {"from the switch", editor->SliderPrivat(), Qt::Key_Tab, {}, editor->Edit("Telefon")},
        {"back to the switch", editor->Edit("Telefon"), Qt::Key_Tab, Qt::ShiftModifier,
         editor->SliderPrivat()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_NE(c.From, nullptr);
        c.From->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(editor->focusWidget(), c.From);
        QTest::keyClick(c.From, c.Key, c.Modifiers);
        EXPECT_EQ(editor->focusWidget(), c.To)
            << (editor->focusWidget() ? editor->focusWidget()->objectName().toStdString() : "none");
    }

    // The whole walk, as the fields stand: row by row, left to right.
    first->setFocus(Qt::OtherFocusReason);
    QList<QWidget*> walk{first};
    for (QWidget* at = first;;) {
        QTest::keyClick(at, Qt::Key_Tab);
        if (editor->focusWidget() == at)
            break;
        at = editor->focusWidget();
        walk << at;
    }
    QList<QWidget*> expected{first, editor->ComboUser()->Edit()};
    for (const char* property : {"Anrede", "Titel", "Vorname", "Nachname", "AISID", "Strasse", "Plz", "Ort",
                                 "Geburtsdatum", "Geschlecht", "VersichertenNummer", "Krankenkasse",
                                 "Kostenträgerkennung", "Privat", "Telefon", "Mobil", "Email"})
        expected << (QByteArray(property) == "Privat" ? static_cast<QWidget*>(editor->SliderPrivat())
                                                      : editor->Edit(property));
    EXPECT_EQ(walk, expected);

    // The space bar switches it, as the operator's click does.
    Sent.clear();
    editor->SliderPrivat()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(editor->SliderPrivat(), Qt::Key_Space);
    EXPECT_TRUE(Row->Privat());
    EXPECT_EQ(Sent.size(), 1);
    ClientShots::Save(*editor, QStringLiteral("patient-privat-focused"));
    delete editor;
}

// Pasted control characters used to be stored unseen ("A B\x01C D" while the
// field showed "A B C D") and broke the order XML: a tab or a line break
// becomes a blank, anything else is left out, and the row holds what the
// field shows.
TEST_F(EditPatientTest, PastedControlCharactersAreNotStored)
{
    const std::unique_ptr<TfrmEditPatient> editor(Open());
    editor->show();
    for (const char* property : {"Vorname", "Nachname", "Ort"}) {
        SCOPED_TRACE(property);
        MyControlsUtils::TEditEx* edit = editor->Edit(property);
        edit->setFocus();
        edit->selectAll();
        QApplication::clipboard()->setText(QStringLiteral("A\tB\u0001C\nD\u007f\u0085E"));
        edit->paste();
        EXPECT_EQ(edit->text(), QStringLiteral("A BC D E"));
    }
    EXPECT_EQ(Row->Vorname(), QByteArray("A BC D E"));
    EXPECT_EQ(Row->Nachname(), QByteArray("A BC D E"));
    EXPECT_EQ(Row->Ort(), QByteArray("A BC D E"));
}

// "Łukasiewicz" used to be accepted and stored as "?ukasiewicz": the field
// marks what the table cannot hold, as it marks a birth date that does not
// exist, and the patient keeps what it had.
TEST_F(EditPatientTest, ACharacterOutsideWindows1252IsMarkedAndNotStored)
{
    Row->SetNachname("Lukas");
    const std::unique_ptr<TfrmEditPatient> editor(Open());
    editor->show();
    MyControlsUtils::TEditEx* name = editor->Edit("Nachname");
    const auto mark = [&] { return ValidationUtils::FindErrorShape(name, false); };
    name->setFocus();
    name->selectAll();
    Sent.clear();
    Type(name, QStringLiteral("Łukasiewicz"));
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(name->text(), QStringLiteral("Łukasiewicz"));
    EXPECT_EQ(Row->Nachname(), QByteArray("Lukas"));
    EXPECT_TRUE(Sent.isEmpty()) << "nothing stored, nothing sent";
    ASSERT_NE(mark(), nullptr);
    EXPECT_EQ(mark()->toolTip(), ValidationUtils::NotStorableHint(QStringLiteral("Ł")));
    ClientShots::Save(*editor, QStringLiteral("patient-character-refused"));

    // Mended, it is stored as shown and the mark goes.
    name->setCursorPosition(0);
    QTest::keyClick(name, Qt::Key_Delete);
    Type(name, QStringLiteral("L"));
    EXPECT_EQ(Row->Nachname(), QByteArray("Lukasiewicz"));
    EXPECT_EQ(mark(), nullptr);
    EXPECT_FALSE(Sent.isEmpty());

    // Pasted into the birth date, the character is the mark's reason, not the date.
    MyControlsUtils::TEditEx* date = editor->Edit("Geburtsdatum");
    date->setFocus();
    date->selectAll();
    QApplication::clipboard()->setText(QStringLiteral("14.03.1961 ☎"));
    date->paste();
    ASSERT_NE(ValidationUtils::FindErrorShape(date, false), nullptr);
    EXPECT_EQ(ValidationUtils::FindErrorShape(date, false)->toolTip(),
              ValidationUtils::NotStorableHint(QStringLiteral("☎")));
    EXPECT_EQ(Row->Geburtsdatum(), 0.0);
}

TEST_F(EditPatientTest, ScreenOfThePatientEditor)
{
    Row->SetAnrede("Herr");
    Row->SetTitel("Dr.");
    Row->SetVorname("J\xFCrgen");
    Row->SetNachname("M\xFCller");
    Row->SetStrasse("Hafenstra\xDF"
                    "e 12");
    Row->SetPlz("24103");
    Row->SetOrt("Kiel");
    Row->SetGeburtsdatum(DateTimeUtils::TextToDateDef(QStringLiteral("14.03.1961")));
    Row->SetGeschlecht("M");
    Row->SetVersichertenNummer("A123456789");
    Row->SetKrankenkasse("AOK Nord");
    Row->SetKostenträgerkennung("108310400");
    Row->SetTelefon("0431 123456");
    Row->SetEmail("j.mueller@example.org");
    Row->SetPrivat(true);
    QPointer<TfrmEditPatient> editor = Open();
    ClientShots::Save(*editor, QStringLiteral("edit-patient"));
    delete editor;
}

} // namespace
