// The participant editor against a real service: what is typed reaches the
// service (the password encrypted, once finished), persons come and go, the
// window follows a reload of its row and closes when the row is gone.
#include "client/editors/EditTeilnehmerFrm.h"
#include "client/model/AccessDataUtils.h"
#include "client/ui/MyControlsUtils.h"
#include "client/ui/RectangleControlsUtils.h"
#include "client/ui/ValidationUtils.h"
#include "core/CryptUtils.h"
#include "core/FileRegistryUtils.h"
#include "core/FolderDefs.h"
#include "messaging/Defines.h"
#include "messaging/EventHandlerUtils.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "tests/client/ClientShots.h"
#include "tests/client/OwnIniStore.h"
#include "tests/client/SwitchboardFixture.h"
#include "tests/client/TypingSupport.h"

#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

using MyControlsUtils::TEditEx;
using TestSupport::WaitUntil;
using TypingSupport::Type;

// Holds one participant editor and checks each edit in up to three places: the editor's fields,
// the client's row in Parts().Teilnehmers and the service's own copy read through Site. Tests
// carry the participant's ID rather than a row pointer wherever a reload or a delete lies between,
// since a reload replaces the rows. Widgets are looked up by object name, because the editor
// rebuilds its fields and earlier pointers then go stale.
class EditTeilnehmerTest : public ClientSwitchboardTest
{
protected:
    // Editor.data() is null once the window has closed and destroyed itself, so this delete does
    // nothing after tests that end with the editor gone.
    void FreeWidgets() override { delete Editor.data(); }

    // A new participant as the participants view makes it: sent before the
    // editor opens.
    QByteArray NewTeilnehmer()
    {
        // The row is filled before UpdateTeilnehmer raises it, and false marks it as a change, not
        // a delete. The ID is returned because the row pointer does not outlive a reload.
        TTeilnehmer* t = Parts().Teilnehmers->Add();
        t->SetInstitution("Neuer Teilnehmer");
        MyEventHandler->UpdateTeilnehmer(nullptr, t, false);
        return t->ID();
    }

    // Overwrites Editor without deleting what it pointed to: a test that opens a second window
    // must first wait until the first one is gone.
    TfrmEditTeilnehmer& Open(const QByteArray& ID)
    {
        Editor = new TfrmEditTeilnehmer(Parts(), ID);
        return *Editor;
    }

    // Searches afresh at each call, so after a rebuild it finds the new widget. The result is null
    // when the editor is gone or has no child of that name and type, which the waits for appearing
    // and vanishing person fields rely on.
    template <class T = TEditEx> T* Find(const QString& Name) const
    {
        return Editor ? Editor->findChild<T*>(Name) : nullptr;
    }

    // Reads the service's table anew into ServiceRows and returns the row from there, so a result
    // should not be kept over another call. Null has two meanings, a failed load or an absent row;
    // it is therefore no proof that the service deleted something.
    TTeilnehmer* AtService(const QByteArray& ID)
    {
        if (!Site.Load("Teilnehmer", ServiceRows))
            return nullptr;
        return ServiceRows.TeilnehmerOfID(ID);
    }

    // Turns null by itself when the window is destroyed, which is how the tests see that the
    // editor has closed.
    QPointer<TfrmEditTeilnehmer> Editor;
    // A member, not a local of AtService, so that the returned row is still alive when the caller
    // reads it.
    TTeilnehmers ServiceRows;
};

// Follows one participant through its life: typed in, compared at the service, deleted, and looked
// for again after a new login.
TEST_F(EditTeilnehmerTest, ANewParticipantReachesTheServiceAsTypedAndADeletedOneStaysGone)
{
    ASSERT_TRUE(Connect());
    const QByteArray id = NewTeilnehmer();
    TfrmEditTeilnehmer& editor = Open(id);
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("Teilnehmer Neuer Teilnehmer"));
    EXPECT_EQ(editor.size(), QSize(797, 710));
    // The plain default of a new participant is no password of the shared key.
    EXPECT_TRUE(Find(QStringLiteral("EditPasswort"))->text().isEmpty());

    Type(Find(QStringLiteral("EditInstitution")), QStringLiteral("Labor am Hafen"));
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("Teilnehmer Labor am Hafen"));
    Type(Find(QStringLiteral("EditIP")), QStringLiteral("127.0.0.1"));
    // The dot groups thousands: "15.092" is expected to arrive as port 15092.
    Type(Find(QStringLiteral("EditPort")), QStringLiteral("15.092"));
    Type(Find(QStringLiteral("EditSchluessel")), QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
    Type(Find(QStringLiteral("EditVermerk")), QStringLiteral("Abholung täglich"));
    TEditEx* password = Find(QStringLiteral("EditPasswort"));
    // The last argument keeps Type from finishing the entry, so the row can be seen to hold its
    // default until Return is pressed. The other fields need no such step.
    Type(password, QStringLiteral("Geheim-1"), false);
    TTeilnehmer* row = Parts().Teilnehmers->TeilnehmerOfID(id);
    EXPECT_EQ(row->Passwort(), QByteArray("vorplank")) << "nothing stored while typing";
    QTest::keyClick(password, Qt::Key_Return);
    EXPECT_EQ(AccessDataUtils::ShownPassword(row->Passwort()), QStringLiteral("Geheim-1"));

    // Waits for the two fields typed last, the remark and the password; the fields typed before
    // them are then compared without a wait of their own. The rows hold single-byte text, so "ä"
    // is the byte E4 here, and the passwords are compared in their encrypted form.
    ASSERT_TRUE(WaitUntil(
        [&] {
            TTeilnehmer* t = AtService(id);
            return t && t->Vermerk() == QByteArray("Abholung t\xE4glich") && t->Passwort() == row->Passwort();
        },
        ServiceTestSupport::LongWait));
    TTeilnehmer* service = AtService(id);
    EXPECT_EQ(service->Institution(), QByteArray("Labor am Hafen"));
    EXPECT_EQ(service->IP(), QByteArray("127.0.0.1"));
    EXPECT_EQ(service->Port(), 15092);
    EXPECT_EQ(service->Schlüssel(), QByteArray("0123456789ABCDEF0123456789ABCDEF"));
    QByteArray plain;
    // Decrypting the service's value with the shared key shows that the password travelled
    // encrypted and not as typed.
    ASSERT_TRUE(CryptUtils::DecryptAES128String(service->Passwort(), Defines::PasswordKey, plain));
    EXPECT_EQ(plain, QByteArray("Geheim-1"));
    EXPECT_TRUE(NotSent.isEmpty());

    // Deleted as the participants view deletes: the service first, then here;
    // the open editor closes with a message.
    MyEventHandler->UpdateTeilnehmer(nullptr, row, true);
    // Must come after the update above, which still hands over the row. From here on only the ID
    // is used.
    Parts().Teilnehmers->DeleteItem(id);
    ASSERT_TRUE(WaitUntil([&] { return Editor.isNull(); }));
    // The raised delete and the missing row together produce a single message.
    EXPECT_EQ(Questions.Messages,
              QStringList{QStringLiteral("Der Teilnehmer wurde gelöscht, das Fenster wird geschlossen.")});
    // Load is called directly instead of AtService, so that a load that fails counts as "not yet"
    // and not as a deleted row.
    ASSERT_TRUE(
        WaitUntil([&] { return Site.Load("Teilnehmer", ServiceRows) && !ServiceRows.TeilnehmerOfID(id); },
                  ServiceTestSupport::LongWait));
    // A new login fills the tables from the service again; a participant that had survived there
    // would come back now.
    Parts().Connector->DoDisconnect();
    ASSERT_TRUE(WaitUntil([&] { return !Parts().Connector->LoggedIn(); }));
    ASSERT_TRUE(Connect());
    EXPECT_EQ(Parts().Teilnehmers->TeilnehmerOfID(id), nullptr);
}

// Checks the order of the hub's events as well as the result: a person is raised before the
// participant it belongs to.
TEST_F(EditTeilnehmerTest, PersonsAreSentFirstAndDeletedOnlyAfterYes)
{
    ASSERT_TRUE(Connect());
    const QByteArray id = NewTeilnehmer();
    Open(id);
    TTeilnehmer* row = Parts().Teilnehmers->TeilnehmerOfID(id);
    QStringList order;
    // Both connections write into the same list, so it shows the order across the two signals;
    // "person-" stands for a delete. With Editor as context they end with the window.
    QObject::connect(
        Parts().Hubs, &THubSignals::PersonUpdated, Editor,
        [&](void*, TTeilnehmer*, TPerson*, bool Delete) { order << (Delete ? "person-" : "person"); });
    QObject::connect(Parts().Hubs, &THubSignals::TeilnehmerUpdated, Editor,
                     [&](void*, TTeilnehmer*, bool) { order << "teilnehmer"; });

    QTest::mouseClick(Find<QLabel>(QStringLiteral("LabelPersonPlus")), Qt::LeftButton);
    ASSERT_EQ(row->Personen()->Count(), 1);
    // Adding an empty person raises the person alone, without an update of the participant.
    EXPECT_EQ(order, QStringList{"person"});
    const QByteArray personID = row->Personen()->GetItem(0)->ID();
    // The person's ID is part of the object name, which keeps the fields of several persons apart.
    const QString vorname = QStringLiteral("PersonVorname:") + QString::fromLatin1(personID);
    ASSERT_TRUE(WaitUntil([&] { return Find(vorname) != nullptr; }));

    order.clear();
    // A single keystroke, so the list can be compared exactly: one person event, then one
    // participant event.
    TypeKeys::Type(Find(vorname), QStringLiteral("A"));
    EXPECT_EQ(order, QStringList({"person", "teilnehmer"}));
    // This Type replaces what the field holds: the result is "Anna", not "AAnna".
    Type(Find(vorname), QStringLiteral("Anna"));
    ASSERT_TRUE(WaitUntil(
        [&] {
            TTeilnehmer* t = AtService(id);
            return t && t->Personen()->Count() == 1 && t->Personen()->GetItem(0)->Vorname() == "Anna";
        },
        ServiceTestSupport::LongWait));

    // The answers are used in order: the first click on the delete button gets No and must leave
    // the person, the second gets Yes.
    Questions.YesNo = {TModalQuestions::No, TModalQuestions::Yes};
    const QString remove = QStringLiteral("DeletePerson:") + QString::fromLatin1(personID);
    QTest::mouseClick(Find<QWidget>(remove), Qt::LeftButton);
    EXPECT_EQ(row->Personen()->Count(), 1);
    order.clear();
    QTest::mouseClick(Find<QWidget>(remove), Qt::LeftButton);
    EXPECT_EQ(Questions.Asked.size(), 2);
    EXPECT_EQ(Questions.Asked.last(), QStringLiteral("Person wirklich löschen?"));
    EXPECT_EQ(order, QStringList{"person-"});
    EXPECT_EQ(row->Personen()->Count(), 0);
    ASSERT_TRUE(WaitUntil([&] { return Find(vorname) == nullptr; }));
    ASSERT_TRUE(WaitUntil(
        [&] {
            TTeilnehmer* t = AtService(id);
            return t && t->Personen()->Count() == 0;
        },
        ServiceTestSupport::LongWait));
}

// The buttons need an address and a port; the tests and requests themselves
// are the main window's and the service's.
TEST_F(EditTeilnehmerTest, TheButtonsAnswerInvalidAccessDataAndOtherwiseRaiseTheirEvent)
{
    ASSERT_TRUE(Connect());
    const QByteArray id = NewTeilnehmer();
    Open(id);
    int tests = 0;
    QList<TSendJob*> requests;
    // Counts only requests for this participant, so an event that carries another row or none
    // would leave the count too low.
    QObject::connect(Parts().Hubs, &THubSignals::VerbindungstestRequested, Editor,
                     [&](void*, TTeilnehmer* T) { tests += T && T->ID() == id ? 1 : 0; });
    QObject::connect(Parts().Hubs, &THubSignals::BefundeManuellAbfragenRequested, Editor,
                     [&](void*, TTeilnehmer*, TSendJob* J) { requests << J; });
    // Two messages per case, one for each button clicked. The first case lacks the address, the
    // second has no valid port, the third has both.
    const struct
    {
        const char* IP;
        const char* Port;
        QStringList Messages;
    } cases[] = {
        {"", "15092", {"Ungültige Zugangsdaten!", "Ungültige Zugangsdaten!"}},
        {"127.0.0.1", "abc", {"Ungültige Zugangsdaten!", "Ungültige Zugangsdaten!"}},
        {"127.0.0.1", "15.092", {"Verbindungstest wird gestartet...", "Anfrage läuft..."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Port);
        Questions.Messages.clear();
        Type(Find(QStringLiteral("EditIP")), QString::fromLatin1(c.IP));
        Type(Find(QStringLiteral("EditPort")), QString::fromLatin1(c.Port));
        const int before = tests;
        QTest::mouseClick(Find<QWidget>(QStringLiteral("ButtonVerbindungstest")), Qt::LeftButton);
        QTest::mouseClick(Find<QWidget>(QStringLiteral("ButtonBefundeAbfragen")), Qt::LeftButton);
        EXPECT_EQ(Questions.Messages, c.Messages);
        // Derived from the expected message: "Verbindungstest wird gestartet..." gives 1,
        // "Ungültige Zugangsdaten!" gives 0, so a refused click must not raise the event.
        const int raised = c.Messages.first().startsWith(u"Verbindungstest") ? 1 : 0;
        EXPECT_EQ(tests, before + raised);
    }
    // One entry over all three cases: the two refused ones requested nothing, and the valid one
    // passed no particular job.
    EXPECT_EQ(requests, QList<TSendJob*>{nullptr}); // all results not fetched yet
    EXPECT_EQ(Parts().Teilnehmers->TeilnehmerOfID(id)->Port(), 15092);
}

// Tab used to go from "Vermerk" up to "IP-Adresse" (the access data are
// built after the address rows) and passed "Befunde abfragen" by: it follows
// the fields as they stand, row by row, left to right.
TEST_F(EditTeilnehmerTest, TabFollowsTheFieldsAsTheyStandAndReachesTheSwitch)
{
    ASSERT_TRUE(Connect());
    const QByteArray id = NewTeilnehmer();
    TTeilnehmer* row = Parts().Teilnehmers->TeilnehmerOfID(id);
    // Added before the editor opens, so the person's fields are part of the first walk.
    const QByteArray person = row->Personen()->Add()->ID();
    TfrmEditTeilnehmer& editor = Open(id);
    editor.show();
    editor.activateWindow();
    // Waits because keyboard focus follows the active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor, TestSupport::PatientMs));
    QWidget* at = Find(QStringLiteral("EditInstitution"));
    at->setFocus(Qt::OtherFocusReason);
    QStringList walk{at->objectName()};
    // Ends when Tab leaves the focus where it is, as it should on the last field. There is no
    // other way out: if Tab wrapped round, the loop would not end.
    for (;;) {
        QTest::keyClick(at, Qt::Key_Tab);
        if (editor.focusWidget() == at)
            break;
        at = editor.focusWidget();
        walk << at->objectName();
    }
    // Address and access data alternate, for instance the IP between street and postcode and the
    // port between town and telephone, because each row is walked across both groups.
    QStringList expected{"EditInstitution", "EditBSNR",
                         "EditStrasse",     "EditIP",
                         "EditPlz",         "EditOrt",
                         "EditPort",        "EditTelefon",
                         "EditPasswort",    "EditFax",
                         "EditEmail",       "EditSchluessel",
                         "EditVermerk",     "SliderBefundeAnfragen"};
    for (const char* field : {"PersonAnrede", "PersonTitel", "PersonVorname", "PersonNachname", "PersonLANR"})
        expected << QString::fromLatin1(field) + u':' + QString::fromLatin1(person);
    EXPECT_EQ(walk, expected);

    // The space bar switches it and the row hears of it.
    auto* befunde = Find<TSwitch>(QStringLiteral("SliderBefundeAnfragen"));
    // The state is read first and compared as a change, so the test does not depend on the
    // switch's default.
    const bool before = row->BefundeAnfragen();
    befunde->setFocus(Qt::TabFocusReason);
    QTest::keyClick(befunde, Qt::Key_Space);
    EXPECT_EQ(Parts().Teilnehmers->TeilnehmerOfID(id)->BefundeAnfragen(), !before);

    // Rebuilt after a person is added, the walk still follows the screen.
    QTest::mouseClick(Find<QLabel>(QStringLiteral("LabelPersonPlus")), Qt::LeftButton);
    ASSERT_EQ(row->Personen()->Count(), 2);
    const QString added =
        QStringLiteral("PersonAnrede:") + QString::fromLatin1(row->Personen()->GetItem(1)->ID());
    // The new person's field appearing shows that the rebuild is done; the fields used below are
    // looked up again after it.
    ASSERT_TRUE(WaitUntil([&] { return Find(added) != nullptr; }));
    at = Find(QStringLiteral("EditVermerk"));
    at->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(at, Qt::Key_Tab);
    EXPECT_EQ(editor.focusWidget()->objectName(), QStringLiteral("SliderBefundeAnfragen"));
    // The seam between two persons: Tab from the last field of the first leads to the first field
    // of the second.
    at = Find(QStringLiteral("PersonLANR:") + QString::fromLatin1(person));
    at->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(at, Qt::Key_Tab);
    EXPECT_EQ(editor.focusWidget()->objectName(), added);
}

// A port "abc" used to be taken without a mark and the connection test then
// said only "Ungültige Zugangsdaten!": the field marks what is no port, as a
// birth date field marks a date that does not exist, and the row keeps its port.
TEST_F(EditTeilnehmerTest, ThePortFieldMarksWhatIsNoPort)
{
    ASSERT_TRUE(Connect());
    const QByteArray id = NewTeilnehmer();
    Open(id);
    // With a valid address in place, only the port can be the reason when the connection test is
    // refused below.
    Type(Find(QStringLiteral("EditIP")), QStringLiteral("127.0.0.1"));
    TEditEx* port = Find(QStringLiteral("EditPort"));
    // Captures port by reference, so it reads the rebuilt field once port is assigned anew at the
    // end of the test. An empty result means there is no mark.
    const auto hint = [&] {
        QWidget* mark = ValidationUtils::FindErrorShape(port, false);
        return mark ? mark->toolTip() : QString();
    };
    EXPECT_EQ(hint(), QString()) << "the default port is one";
    // Selecting all makes the first key replace the old text. An empty Text types nothing, so
    // Backspace has to clear the selection. Return finishes the entry.
    const auto enter = [&](const QString& Text) {
        port->setFocus();
        port->selectAll();
        if (Text.isEmpty())
            QTest::keyClick(port, Qt::Key_Backspace);
        TypeKeys::Type(port, Text);
        QTest::keyClick(port, Qt::Key_Return);
    };
    // The order matters, since each case starts from the port the one before it left: 15092
    // survives "abc" and "0", then 7, 70, 700 and 7000 are stored on the way to 70000, which is
    // above 65535. 7000 then stays until "5001" is typed.
    const struct
    {
        const char* Typed;
        bool Marked;
        qint32 Stored;
    } cases[] = {
        {"abc", true, 15092},
        {"0", true, 15092},
        // The row follows the typing while it is a port: "7000" was one.
        {"70000", true, 7000},
        {"", true, 7000},
        {"$3A", true, 7000},
        {"-1", true, 7000},
        {"5001", false, 5001},
        {"15.092", false, 15092},
        {" 80 ", false, 80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed);
        enter(QString::fromLatin1(c.Typed));
        // The text stays exactly as typed, even where the row stores it differently: " 80 " keeps
        // its blanks while the row holds 80.
        EXPECT_EQ(port->text(), QString::fromLatin1(c.Typed));
        EXPECT_EQ(hint(), c.Marked ? AccessDataUtils::NoPortHint : QString());
        EXPECT_EQ(Parts().Teilnehmers->TeilnehmerOfID(id)->Port(), c.Stored);
        if (c.Marked) {
            // What the field shows is tried, not the port the row kept.
            Questions.Messages.clear();
            QTest::mouseClick(Find<QWidget>(QStringLiteral("ButtonVerbindungstest")), Qt::LeftButton);
            EXPECT_EQ(Questions.Messages, QStringList{QStringLiteral("Ungültige Zugangsdaten!")});
        }
    }
    // The last case was a valid port, so a bad one is entered again to have the mark in the
    // picture.
    enter(QStringLiteral("abc"));
    ClientShots::Save(*Editor, QStringLiteral("edit-teilnehmer-port"));

    // A row whose port is none opens with the field marked.
    Parts().Teilnehmers->TeilnehmerOfID(id)->SetPort(0);
    // Rebuilds the fields from the row, after which the old port pointer must not be used; hence
    // the new lookup.
    Editor->UpdateView();
    port = Find(QStringLiteral("EditPort"));
    EXPECT_EQ(hint(), AccessDataUtils::NoPortHint);
}

TEST_F(EditTeilnehmerTest, TheEditorFollowsAReloadAndIsReadOnlyWhileTheServiceIsAway)
{
    TTeilnehmers rows;
    TTeilnehmer* seeded = rows.Add();
    seeded->SetInstitution("Labor Nord");
    QByteArray stored;
    // Encrypted with the shared key, because the editor shows a password only if it can be
    // decrypted with it.
    ASSERT_TRUE(CryptUtils::EncryptAES128String("Alt-Geheim", Defines::PasswordKey, stored));
    seeded->SetPasswort(stored);
    // Given to the service before the client connects, so the row reaches the client through the
    // login.
    Site.Update(msTakeUpdateTeilnehmer, *seeded);
    ASSERT_TRUE(Connect());
    const QByteArray id = seeded->ID();
    Open(id);
    EXPECT_EQ(Find(QStringLiteral("EditPasswort"))->text(), QStringLiteral("Alt-Geheim"));
    auto* note = Find<QLabel>(QStringLiteral("NotConnectedNote"));
    // isHidden() asks for the label's own state; isVisible() would also be false whenever the
    // window itself is not shown.
    EXPECT_TRUE(note->isHidden());

    // Stopped before disconnecting, so that no timed reconnect ends the offline state while it is
    // being checked.
    Parts().Connector->StopConnectTimer();
    Parts().Connector->DoDisconnect();
    ASSERT_TRUE(WaitUntil([&] { return !note->isHidden(); }));
    for (const char* name :
         {"EditInstitution", "EditIP", "EditPasswort", "SliderBefundeAnfragen", "LabelPersonPlus"})
        EXPECT_FALSE(Find<QWidget>(QString::fromLatin1(name))->isEnabled()) << name;
    // The connection test is not an edit of the row and stays available offline.
    EXPECT_TRUE(Find<QWidget>(QStringLiteral("ButtonVerbindungstest"))->isEnabled());
    TypeKeys::Type(Find(QStringLiteral("EditInstitution")), QStringLiteral("X"));
    EXPECT_EQ(Parts().Teilnehmers->TeilnehmerOfID(id)->Institution(), QByteArray("Labor Nord"));

    // The reload replaces the row; the editor types into the new one.
    ASSERT_TRUE(Connect());
    // The note is not looked up again: this label has to outlive the reload, unlike the input
    // fields.
    ASSERT_TRUE(WaitUntil([&] { return note->isHidden(); }));
    ASSERT_FALSE(Editor.isNull());
    Type(Find(QStringLiteral("EditInstitution")), QStringLiteral("Labor Nord-West"));
    EXPECT_EQ(Parts().Teilnehmers->TeilnehmerOfID(id)->Institution(), QByteArray("Labor Nord-West"));
    ASSERT_TRUE(WaitUntil(
        [&] {
            TTeilnehmer* t = AtService(id);
            return t && t->Institution() == QByteArray("Labor Nord-West");
        },
        ServiceTestSupport::LongWait));
}

// Leaving the window and coming back, also after its fields were rebuilt by
// a reload meanwhile: the same field has the focus, the caret where it was.
TEST_F(EditTeilnehmerTest, TheFocusedFieldAndItsCaretComeBackWhenTheWindowIsActivatedAgain)
{
    ASSERT_TRUE(Connect());
    TfrmEditTeilnehmer& editor = Open(NewTeilnehmer());
    editor.show();
    editor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor, TestSupport::PatientMs));
    TEditEx* ort = Find(QStringLiteral("EditOrt"));
    ort->setFocus();
    Type(ort, QStringLiteral("Kiel-Holtenau"));
    // Behind "Kiel", a place that is neither the start nor the end of the text, so a caret merely
    // reset to either would be noticed.
    ort->setCursorPosition(4);

    // A second window takes the activation away, which makes the editor remember its focused field
    // and caret.
    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other, TestSupport::PatientMs));
    editor.UpdateView();
    // Destroys the replaced fields that wait for deferred deletion, so the lookup by name cannot
    // find an old one. After this ort serves only for comparing addresses.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TEditEx* rebuilt = Find(QStringLiteral("EditOrt"));
    ASSERT_NE(rebuilt, ort);
    EXPECT_EQ(rebuilt->text(), QStringLiteral("Kiel-Holtenau"));
    // Moves the caret away from 4, so that only the activation can bring it back there.
    rebuilt->setCursorPosition(0);

    editor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor, TestSupport::PatientMs));
    EXPECT_EQ(editor.focusWidget(), rebuilt);
    EXPECT_EQ(rebuilt->cursorPosition(), 4);

    // The same by the calls themselves.
    Find(QStringLiteral("EditPlz"))->setFocus();
    // Remembers the postcode field; the focus then moves to the fax field, and DoOnActivate has to
    // bring it back.
    editor.DoOnDeactivate();
    Find(QStringLiteral("EditFax"))->setFocus();
    editor.DoOnActivate();
    EXPECT_EQ(editor.focusWidget(), Find(QStringLiteral("EditPlz")));
}

TEST_F(EditTeilnehmerTest, SwapKontaktShowsAndEditsAnotherParticipantUnderTheSameCaption)
{
    ASSERT_TRUE(Connect());
    const QByteArray first = NewTeilnehmer();
    TTeilnehmer* second = Parts().Teilnehmers->Add();
    second->SetInstitution("Labor S\xFC"
                           "d");
    MyEventHandler->UpdateTeilnehmer(nullptr, second, false);
    const QByteArray secondID = second->ID();
    TfrmEditTeilnehmer& editor = Open(first);

    // A swap to an ID without a row is refused and leaves the editor on the participant it had.
    EXPECT_FALSE(editor.SwapKontakt("00000000000000000000000000000000"));
    EXPECT_EQ(editor.RowID(), first);
    ASSERT_TRUE(editor.SwapKontakt(secondID));
    // Only the content changes: the caption still names the first participant while the fields
    // show and edit the second.
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("Teilnehmer Neuer Teilnehmer"));
    EXPECT_EQ(Find(QStringLiteral("EditInstitution"))->text(), QStringLiteral("Labor Süd"));
    Type(Find(QStringLiteral("EditOrt")), QStringLiteral("Ulm"));
    EXPECT_EQ(Parts().Teilnehmers->TeilnehmerOfID(secondID)->Ort(), QByteArray("Ulm"));
    EXPECT_EQ(Parts().Teilnehmers->TeilnehmerOfID(first)->Ort(), QByteArray());
}

TEST_F(EditTeilnehmerTest, TheWindowKeepsItsPlaceButAlwaysOpensInItsOwnSize)
{
    // The ini-file store the client has from its start.
    const TOwnIniStore store;
    // Declared after the store and so run before the store is destroyed: the editor is gone while
    // the store still exists, even when an assertion leaves the test early.
    const auto closeFirst = qScopeGuard([&] { delete Editor.data(); });
    ASSERT_TRUE(Connect());
    const QByteArray id = NewTeilnehmer();
    // Differs from the window's own size in both directions, so a size that was wrongly restored
    // would show below.
    Open(id).setGeometry(150, 90, 900, 900);
    Editor->close();
    // The first window has to be gone before Open reuses Editor.
    ASSERT_TRUE(WaitUntil([&] { return Editor.isNull(); }));
    TfrmEditTeilnehmer& again = Open(id);
    EXPECT_EQ(again.pos(), QPoint(150, 90));
    EXPECT_EQ(again.size(), QSize(797, 710));
}

// Makes a picture of a filled editor and compares nothing.
TEST_F(EditTeilnehmerTest, Screen)
{
    TTeilnehmers rows;
    TTeilnehmer* t = rows.Add();
    t->SetInstitution("Labor am See");
    t->SetBSNR("987654300");
    t->SetStrasse("Seeweg 1");
    t->SetPlz("23730");
    t->SetOrt("Neustadt");
    t->SetTelefon("04561 12345");
    t->SetEmail("labor@example.org");
    t->SetVermerk("Abholung 16 Uhr");
    t->SetIP("192.168.10.20");
    t->SetBefundeAnfragen(true);
    TPerson* p = t->Personen()->Add();
    p->SetAnrede("Frau");
    p->SetTitle("Dr.");
    p->SetVorname("Anna");
    p->SetNachname("Berger");
    p->SetLANR("765432101");
    // Sent once the row and its person are complete, and before the login that brings them to the
    // client.
    Site.Update(msTakeUpdateTeilnehmer, *t);
    ASSERT_TRUE(Connect());
    TfrmEditTeilnehmer& editor = Open(t->ID());
    ClientShots::Save(editor, QStringLiteral("edit-teilnehmer"));
}

} // namespace
