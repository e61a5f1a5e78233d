// The settings page against a real service: practices and doctors reach the
// other workstations, the service's options go whole when a field is
// finished, the service password is the hash of exactly what was typed, and
// what the service owns is refused while it is not connected.
#include "client/views/SettingsView.h"
#include "client/model/AccessDataUtils.h"
#include "client/ui/MyControlsUtils.h"
#include "client/ui/RectangleControlsUtils.h"
#include "client/ui/ValidationUtils.h"
#include "core/SecurityUtils.h"
#include "messaging/EventHandlerUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/ServiceOptionsUtils.h"
#include "tests/client/ClientShots.h"
#include "tests/client/SwitchboardFixture.h"
#include "tests/client/TypingSupport.h"
#include "tests/support/ProtocolCapture.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionFrame>
#include <QTest>

namespace {

using MyControlsUtils::TEditEx;
using TestSupport::WaitUntil;
using TypingSupport::Type;

class SettingsViewTest : public ClientSwitchboardTest
{
protected:
    void FreeWidgets() override { View.reset(); }

    TSettingsView& MakeView()
    {
        View = std::make_unique<TSettingsView>(Parts());
        View->resize(1000, 700);
        return *View;
    }

    // Opens the sections and waits until each stands open.
    void Open(const QList<TSettingsView::TSection>& Sections)
    {
        for (const TSettingsView::TSection which : Sections)
            View->SetSectionExpanded(which, true);
        ASSERT_TRUE(WaitUntil([&] {
            for (const TSettingsView::TSection which : Sections) {
                const TFloatRectangle* section = View->Section(which);
                if (section->Content()->height() != section->ContentHeight())
                    return false;
            }
            return true;
        }));
    }
    void OpenAll()
    {
        QList<TSettingsView::TSection> all;
        for (int i = 0; i < TSettingsView::SectionCount; ++i)
            all << TSettingsView::TSection(i);
        Open(all);
    }

    template <class T = TEditEx> T* Find(const QString& Name) const { return View->findChild<T*>(Name); }
    TEditEx* Field(const char* Tag, const QByteArray& ID) const
    {
        return Find(QString::fromLatin1(Tag) + u':' + QString::fromLatin1(ID));
    }

    // Types into the field and finishes it as Enter does.

    // A second workstation of the site, logged in.
    std::unique_ptr<ServiceTestSupport::TScriptedClient> OtherWorkstation()
    {
        ServiceTestSupport::TPeerProperties properties;
        properties.IdentityID = "1000000077";
        properties.MacAddress = "0A0B0C0D0E77";
        properties.ArbeitsplatzName = "Labor-Empfang";
        auto other = ServiceTestSupport::ReadyClient(Pki, Site.ClientPort, properties,
                                                     OptionsDefaults::DefaultPasswordHash());
        EXPECT_TRUE(other);
        return other;
    }

    std::unique_ptr<TSettingsView> View;
};

// The last broadcast of that command carries a row whose field has the text.
template <class Row>
bool Broadcast(ServiceTestSupport::TScriptedClient& Client, TMessageCommand Command,
               const QByteArray& (Row::*Get)() const, const QByteArray& Expected)
{
    for (const auto& message : Client.Received()) {
        if (message->Command != Command)
            continue;
        Row row(nullptr);
        if (row.LoadFromString(message->Data) && (row.*Get)() == Expected)
            return true;
    }
    return false;
}

TEST_F(SettingsViewTest, APracticeAndADoctorAddedHereReachTheOtherWorkstations)
{
    ASSERT_TRUE(Connect());
    auto other = OtherWorkstation();
    ASSERT_TRUE(other);
    TSettingsView& view = MakeView();
    view.SetSectionExpanded(TSettingsView::SectionMandanten, true);
    // The service made a first practice of its own.
    const int before = Parts().Mandanten->Count();

    QTest::mouseClick(Find<QLabel>(QStringLiteral("LabelMandantPlus")), Qt::LeftButton);
    ASSERT_EQ(Parts().Mandanten->Count(), before + 1);
    const QByteArray id = Parts().Mandanten->GetItem(before)->ID();
    ASSERT_TRUE(WaitUntil([&] { return Field("EditBSNR", id) != nullptr; }));
    Type(Field("EditPraxisBezeichnung", id), QStringLiteral("Praxis am Markt"));
    Type(Field("EditBSNR", id), QStringLiteral("381234500"));
    Type(Field("EditOrt", id), QStringLiteral("Lübeck"));
    ASSERT_TRUE(WaitUntil(
        [&] {
            return Broadcast(*other, msBroadCastMandant, &TMandant::Ort,
                             QByteArray("L\xFC"
                                        "beck"));
        },
        ServiceTestSupport::LongWait));
    EXPECT_TRUE(
        Broadcast(*other, msBroadCastMandant, &TMandant::Institutionsname, QByteArray("Praxis am Markt")));
    EXPECT_TRUE(Broadcast(*other, msBroadCastMandant, &TMandant::BSNR, QByteArray("381234500")));

    QTest::mouseClick(Find<QLabel>(QStringLiteral("LabelUserPlus:") + QString::fromLatin1(id)),
                      Qt::LeftButton);
    TMandant* mandant = Parts().Mandanten->MandantOfID(id);
    ASSERT_EQ(mandant->Users()->Count(), 1);
    const QByteArray userID = mandant->Users()->GetItem(0)->ID();
    ASSERT_TRUE(WaitUntil([&] { return Field("UserLANR", userID) != nullptr; }));
    Type(Field("UserNachname", userID), QStringLiteral("Weiß"));
    Type(Field("UserLANR", userID), QStringLiteral("123456701"));
    ASSERT_TRUE(
        WaitUntil([&] { return Broadcast(*other, msBroadCastUser, &TUser::LANR, QByteArray("123456701")); },
                  ServiceTestSupport::LongWait));
    EXPECT_TRUE(Broadcast(*other, msBroadCastUser, &TUser::Nachname, QByteArray("Wei\xDF")));
    EXPECT_TRUE(NotSent.isEmpty());

    // The service keeps them, the doctor under its practice.
    TMandanten service;
    ASSERT_TRUE(Site.Load("Mandanten", service));
    ASSERT_NE(service.MandantOfID(id), nullptr);
    EXPECT_EQ(service.MandantOfID(id)->Institutionsname(), QByteArray("Praxis am Markt"));
    ASSERT_NE(service.UserOfID(userID), nullptr);
    EXPECT_EQ(service.UserOfID(userID)->LANR(), QByteArray("123456701"));

    // Deleting asks first and tells the service before the row goes here.
    Questions.YesNo = {TModalQuestions::No, TModalQuestions::Yes};
    auto* remove = Find<QWidget>(QStringLiteral("DeleteUser:") + QString::fromLatin1(userID));
    ASSERT_NE(remove, nullptr);
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_EQ(mandant->Users()->Count(), 1);
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_EQ(Questions.Asked, QStringList({QStringLiteral("Arzt wirklich löschen?"),
                                            QStringLiteral("Arzt wirklich löschen?")}));
    EXPECT_EQ(mandant->Users()->Count(), 0);
    ASSERT_TRUE(
        WaitUntil([&] { return Site.Load("Mandanten", service) && service.UserOfID(userID) == nullptr; },
                  ServiceTestSupport::LongWait));
}

TEST_F(SettingsViewTest, BroadcastsOfOtherWorkstationsShowInPlaceAndADeletedPracticeLeavesThePage)
{
    TMandanten rows;
    TMandant* practice = rows.Add();
    practice->SetInstitutionsname("Praxis Nord");
    practice->SetBSNR("111111100");
    TUser* doctor = practice->Users()->Add();
    doctor->SetNachname("Alt");
    Site.Update(msTakeUpdateMandant, *practice);
    ASSERT_TRUE(Connect());
    TSettingsView& view = MakeView();
    view.SetSectionExpanded(TSettingsView::SectionMandanten, true);
    const QByteArray id = practice->ID();
    ASSERT_NE(Field("EditPraxisBezeichnung", id), nullptr);

    // A doctor changed elsewhere shows in place too.
    QPointer<TEditEx> nachname = Field("UserNachname", doctor->ID());
    ASSERT_NE(nachname, nullptr);
    doctor->SetNachname("Neu");
    auto message = Site.Client().Message(MessageTypeServiceCommand, msTakeUpdateUser, id,
                                         doctor->SaveToString(), UpdateActionChange);
    message->Parameter2 = doctor->ID();
    Site.Client().Send(*message);
    ASSERT_TRUE(WaitUntil([&] { return nachname && nachname->text() == QStringLiteral("Neu"); },
                          ServiceTestSupport::LongWait));
    EXPECT_EQ(Field("UserNachname", doctor->ID()), nachname);

    // Changed elsewhere: the field follows without the page being rebuilt.
    QPointer<TEditEx> name = Field("EditPraxisBezeichnung", id);
    practice->SetInstitutionsname("Praxis Nord-Ost");
    Site.Update(msTakeUpdateMandant, *practice);
    ASSERT_TRUE(WaitUntil([&] { return name->text() == QStringLiteral("Praxis Nord-Ost"); },
                          ServiceTestSupport::LongWait));
    EXPECT_EQ(Field("EditPraxisBezeichnung", id), name);

    // Deleted elsewhere: the row is gone here, the page is built without it
    // and a keystroke meanwhile touches nothing that was freed.
    Site.Client().Send(MessageTypeServiceCommand, msTakeUpdateMandant, id, {}, UpdateActionDelete);
    ASSERT_TRUE(WaitUntil([&] { return Parts().Mandanten->MandantOfID(id) == nullptr; },
                          ServiceTestSupport::LongWait));
    if (name)
        TypeKeys::Type(name, QStringLiteral("x"));
    ASSERT_TRUE(WaitUntil([&] { return Field("EditPraxisBezeichnung", id) == nullptr; }));
    EXPECT_TRUE(view.SectionExpanded(TSettingsView::SectionMandanten));
    EXPECT_TRUE(view.Section(TSettingsView::SectionMandanten)->Expanded());
}

TEST_F(SettingsViewTest, TheServicesOptionsGoWholeWhenAFieldIsFinished)
{
    ASSERT_TRUE(Connect());
    TSettingsView& view = MakeView();
    view.SetSectionExpanded(TSettingsView::SectionBDTImport, true);
    QSignalSpy sent(Parts().Hubs, &THubSignals::ServiceOptionsUpdated);

    TEditEx* ldt = Find(QStringLiteral("FolderEditLDTAblageFolder"));
    Type(ldt, QStringLiteral("/srv/ldt"), false);
    EXPECT_EQ(sent.count(), 0) << "not at every keystroke";
    QTest::keyClick(ldt, Qt::Key_Return);
    EXPECT_EQ(sent.count(), 1);

    TEditEx* port = Find(QStringLiteral("EditEingehendeVerbindungenPort"));
    port->clear();
    Type(port, QStringLiteral("15.093"));
    EXPECT_EQ(sent.count(), 2);
    EXPECT_EQ(Parts().ServiceOptions->EingehendeVerbindungenPort(), 15093);

    TServiceOptions service;
    ASSERT_TRUE(
        WaitUntil([&] { return Site.LoadOptions(service) && service.EingehendeVerbindungenPort() == 15093; },
                  ServiceTestSupport::LongWait));
    EXPECT_EQ(service.LDTAblageFolder(), QStringLiteral("/srv/ldt"));

    // A typed folder the operator has not finished goes when the page goes.
    TEditEx* kis = Find(QStringLiteral("FolderEditPfadZumKIS"));
    Type(kis, QStringLiteral("/srv/kis"), false);
    EXPECT_EQ(sent.count(), 2);
    View.reset();
    EXPECT_EQ(sent.count(), 3);
    EXPECT_EQ(Parts().ServiceOptions->PfadZumKIS(), QStringLiteral("/srv/kis"));
    EXPECT_TRUE(NotSent.isEmpty());
}

// A port "abc" used to be stored as 0 without a mark, and for the incoming
// connections a stored 0 keeps the partner server off. Both port fields mark
// what is no port, as the participant editor's does, and store nothing while
// the mark stands: not when the field is finished, not when the page goes.
TEST_F(SettingsViewTest, ThePortFieldsMarkWhatIsNoPortAndStoreNothingWhileMarked)
{
    ASSERT_TRUE(Connect());
    TSettingsView& view = MakeView();
    Open({TSettingsView::SectionPraxisServer, TSettingsView::SectionEingehendeVerbindungen});
    QSignalSpy sent(Parts().Hubs, &THubSignals::ServiceOptionsUpdated);
    const struct
    {
        const char* Name;
        std::function<qint32()> Stored;
    } fields[] = {
        {"EditServicePort", [&] { return Parts().Options->ServicePort(); }},
        {"EditEingehendeVerbindungenPort",
         [&] { return Parts().ServiceOptions->EingehendeVerbindungenPort(); }},
    };
    const auto hint = [&](const char* Name) {
        QWidget* mark = ValidationUtils::FindErrorShape(Find(QString::fromLatin1(Name)), false);
        return mark ? mark->toolTip() : QString();
    };
    // As the operator does: the old text selected and typed over (an empty
    // text by Backspace), finished with Enter when asked.
    const auto enter = [&](const char* Name, const QString& Text, bool Finish) {
        TEditEx* port = Find(QString::fromLatin1(Name));
        port->setFocus();
        port->selectAll();
        if (Text.isEmpty())
            QTest::keyClick(port, Qt::Key_Backspace);
        TypeKeys::Type(port, Text);
        if (Finish)
            QTest::keyClick(port, Qt::Key_Return);
        EXPECT_EQ(port->text(), Text);
    };
    for (const auto& field : fields) {
        SCOPED_TRACE(field.Name);
        EXPECT_EQ(hint(field.Name), QString()) << "the stored port is one";
        const qint32 before = field.Stored();
        for (const char* typed : {"abc", "70000", "0", "", "-1", "$3A", "15092x"})
            for (const bool finish : {false, true}) {
                SCOPED_TRACE(std::string(typed) + (finish ? " finished" : " typed"));
                enter(field.Name, QString::fromLatin1(typed), finish);
                EXPECT_EQ(hint(field.Name), AccessDataUtils::NoPortHint);
                EXPECT_EQ(field.Stored(), before);
            }
        EXPECT_EQ(sent.count(), 0) << "nothing of a marked port goes to the service";

        enter(field.Name, QStringLiteral("15.093"), true);
        EXPECT_EQ(hint(field.Name), QString());
        EXPECT_EQ(field.Stored(), 15093);
    }
    EXPECT_EQ(sent.count(), 1);
    TServiceOptions service;
    ASSERT_TRUE(
        WaitUntil([&] { return Site.LoadOptions(service) && service.EingehendeVerbindungenPort() == 15093; },
                  ServiceTestSupport::LongWait));

    // Marked, not finished, when the page goes: a port it showed on the way
    // ("7000") is not stored either.
    for (const auto& field : fields)
        enter(field.Name, QStringLiteral("70000"), false);
    ClientShots::Save(view, QStringLiteral("settings-port"));
    // The page as the main window shows it at its minimum size (870 x 535).
    view.resize(670, 474);
    view.findChild<QScrollArea*>()->ensureWidgetVisible(
        Find(QStringLiteral("EditEingehendeVerbindungenPort")));
    ClientShots::Save(view, QStringLiteral("settings-port-870x535"));
    View.reset();
    for (const auto& field : fields)
        EXPECT_EQ(field.Stored(), 15093) << field.Name;
    EXPECT_EQ(sent.count(), 1);

    // A stored port that is none shows marked.
    Parts().Options->SetServicePort(0);
    Parts().ServiceOptions->SetEingehendeVerbindungenPort(0);
    MakeView();
    for (const auto& field : fields)
        EXPECT_EQ(hint(field.Name), AccessDataUtils::NoPortHint) << field.Name;
    EXPECT_TRUE(NotSent.isEmpty());
}

// Typed while logged in, the password is the whole site's: the page asks for
// the change (the main window puts the question) and changes nothing itself;
// it used to change the service's password at once, locking every other
// workstation out at its next login.
TEST_F(SettingsViewTest, TheServicePasswordIsTheHashOfWhatWasTypedAndTheSitesOnlyWhenAgreed)
{
    ASSERT_TRUE(Connect());
    TSettingsView& view = MakeView();
    view.SetSectionExpanded(TSettingsView::SectionPraxisServer, true);
    const QByteArray before = Parts().Options->ServicePasswort();
    QSignalSpy requested(Parts().Hubs, &THubSignals::ServicePasswordChangeRequested);

    TEditEx* password = Find(QStringLiteral("EditServicePasswort"));
    EXPECT_TRUE(password->text().isEmpty()) << "the stored hash is never shown";
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    Type(password, QStringLiteral("Neues-Geheimnis"), false);
    EXPECT_EQ(requested.count(), 0) << "nothing while typing";
    QTest::keyClick(password, Qt::Key_Return);
    const QByteArray hash = TSecurityManager::CreateIndyHash("Neues-Geheimnis");
    ASSERT_EQ(requested.count(), 1);
    EXPECT_EQ(requested.at(0).at(0).toByteArray(), hash);
    EXPECT_EQ(Parts().Options->ServicePasswort(), before);
    // Finishing again without typing asks nothing.
    QTest::keyClick(password, Qt::Key_Return);
    EXPECT_EQ(requested.count(), 1);

    // Agreed: the service and this workstation take it; after a restart the
    // client logs in with it.
    ASSERT_TRUE(Board->ChangeServicePassword(hash));
    EXPECT_EQ(Parts().Options->ServicePasswort(), hash);
    TServiceOptions service;
    ASSERT_TRUE(WaitUntil([&] { return Site.LoadOptions(service) && service.ServicePasswort() == hash; },
                          ServiceTestSupport::LongWait));
    View.reset();
    Site.Stop();
    ASSERT_TRUE(WaitUntil([&] { return !Parts().Connector->LoggedIn(); }, ServiceTestSupport::LongWait));
    EXPECT_FALSE(Board->ChangeServicePassword(before)) << "not without the service";
    EXPECT_EQ(Parts().Options->ServicePasswort(), hash);
    ASSERT_TRUE(Site.Start(hash));
    ASSERT_TRUE(Connect());
    EXPECT_TRUE(Parts().Connector->LoggedIn());
    EXPECT_TRUE(NotSent.isEmpty());
}

TEST_F(SettingsViewTest, WhileNotConnectedWhatTheServiceOwnsIsRefusedVisibly)
{
    TSettingsView& view = MakeView();
    view.resize(1000, 2300);
    OpenAll();
    ASSERT_NE(view.NotConnectedNote(), nullptr);
    EXPECT_FALSE(view.NotConnectedNote()->isHidden());
    const char* serviceOwned[] = {"LabelMandantPlus",
                                  "FolderEditLDTAblageFolder",
                                  "EditEingehendeVerbindungenIP",
                                  "EditEingehendeVerbindungenPasswort",
                                  "FolderEditPfadVomKIS",
                                  "SliderAuftraegeVerwalten"};
    for (const char* name : serviceOwned)
        EXPECT_FALSE(Find<QWidget>(QString::fromLatin1(name))->isEnabled()) << name;
    // The client's own options stay editable: they are how it reaches its service.
    const char* own[] = {"EditServiceIP",        "EditServicePort",           "EditServicePasswort",
                         "EditArbeitsplatzName", "FolderEditBDTImportFolder", "SliderAutostart"};
    for (const char* name : own)
        EXPECT_TRUE(Find<QWidget>(QString::fromLatin1(name))->isEnabled()) << name;
    // A port "abc" used to be stored as 0: it is marked and not stored.
    TEditEx* port = Find(QStringLiteral("EditServicePort"));
    Type(port, QStringLiteral("abc"));
    EXPECT_NE(ValidationUtils::FindErrorShape(port, false), nullptr);
    EXPECT_EQ(Parts().Options->ServicePort(), Site.ClientPort);
    Type(port, QString::number(Site.ClientPort));
    EXPECT_EQ(ValidationUtils::FindErrorShape(port, false), nullptr);
    ClientShots::Save(view, QStringLiteral("settings-not-connected"));

    ASSERT_TRUE(Connect());
    ASSERT_TRUE(WaitUntil([&] { return view.NotConnectedNote()->isHidden(); }));
    for (const char* name : serviceOwned)
        EXPECT_TRUE(Find<QWidget>(QString::fromLatin1(name))->isEnabled()) << name;
    // Open sections stay open across the rebuild after the tables came.
    for (int i = 0; i < TSettingsView::SectionCount; ++i)
        EXPECT_TRUE(view.Section(TSettingsView::TSection(i))->Expanded()) << i;
}

// The page is rebuilt whenever the service changes a practice: the operator
// keeps the sections he opened and his place on the page, without them
// running open again from nothing.
TEST_F(SettingsViewTest, ARebuildKeepsTheOpenSectionsAndTheScrollPositionAtOnce)
{
    TSettingsView& view = MakeView();
    view.show();
    OpenAll();
    QScrollBar* bar = view.findChild<QScrollArea*>()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 200);
    bar->setValue(bar->maximum() - 40);
    const int scroll = bar->value();

    view.UpdateView();
    for (int i = 0; i < TSettingsView::SectionCount; ++i) {
        const TFloatRectangle* section = view.Section(TSettingsView::TSection(i));
        EXPECT_TRUE(section->Expanded()) << i;
        EXPECT_EQ(section->Content()->height(), section->ContentHeight()) << i;
    }
    EXPECT_EQ(bar->value(), scroll);
}

TEST_F(SettingsViewTest, TheClientsOwnSwitchesAndFolderAndTheUpdateButton)
{
    TSettingsView& view = MakeView();
    view.SetSectionExpanded(TSettingsView::SectionBDTImport, true);
    QSignalSpy options(Parts().Hubs, &THubSignals::OptionsUpdated);
    QSignalSpy updates(Parts().Hubs, &THubSignals::AufNeueUpdatesPruefenRequested);

    // A folder chosen in the dialog is taken at once and restarts the watch.
    Questions.Directories = {QStringLiteral("/srv/bdt")};
    TEditEx* bdt = Find(QStringLiteral("FolderEditBDTImportFolder"));
    ASSERT_FALSE(bdt->actions().isEmpty());
    bdt->actions().first()->trigger();
    EXPECT_EQ(Parts().Options->BDTImportFolder(), QStringLiteral("/srv/bdt"));
    ASSERT_EQ(options.count(), 1);
    EXPECT_TRUE(options.first().at(1).toBool());

    auto* watch = Find<TSwitch>(QStringLiteral("SliderBDTImportFolderUeberwachen"));
    const bool watching = Parts().Options->BDTImportFolderÜberwachen();
    QTest::mouseClick(watch, Qt::LeftButton);
    EXPECT_NE(Parts().Options->BDTImportFolderÜberwachen(), watching);
    EXPECT_EQ(options.count(), 2);

    const bool autostart = Parts().Options->RunWithWindows();
    QTest::mouseClick(Find<TSwitch>(QStringLiteral("SliderAutostart")), Qt::LeftButton);
    EXPECT_NE(Parts().Options->RunWithWindows(), autostart);

    QTest::mouseClick(Find<QWidget>(QStringLiteral("ButtonAufNeueUpdatesPruefen")), Qt::LeftButton);
    EXPECT_EQ(updates.count(), 1);
}

// The folder fields' hint used to be cut ("…/mnt/labor) un…"): it shows
// whole in the empty field.
TEST_F(SettingsViewTest, TheFolderFieldsHintShowsWhole)
{
    TSettingsView& view = MakeView();
    OpenAll();
    int folders = 0;
    for (TEditEx* edit : view.findChildren<TEditEx*>()) {
        if (!edit->objectName().startsWith(QStringLiteral("FolderEdit")) ||
            edit->objectName() == QStringLiteral("FolderEditBDTImportFolder"))
            continue;
        SCOPED_TRACE(edit->objectName().toStdString());
        ++folders;
        const QString hint = edit->placeholderText();
        ASSERT_FALSE(hint.isEmpty());
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) : 0;
        // The room for text: the contents less the line edit's own margin
        // and the folder button at the right end.
        const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
        const QMargins margins = edit->textMargins();
        const int room = contents.width() - margins.left() - margins.right() - 2 * 2 -
                         edit->style()->pixelMetric(QStyle::PM_SmallIconSize) - 10;
        EXPECT_LE(edit->fontMetrics().horizontalAdvance(hint), room) << hint.toStdString();
    }
    EXPECT_EQ(folders, 6);
}

TEST_F(SettingsViewTest, Screen)
{
    TMandanten rows;
    TMandant* practice = rows.Add();
    practice->SetInstitutionsname("Praxis Dr. Mustermann");
    practice->SetBSNR("381234500");
    practice->SetStrasse("Hafenstra\xDF"
                         "e 12");
    practice->SetPlz("23552");
    practice->SetOrt("L\xFC"
                     "beck");
    TUser* doctor = practice->Users()->Add();
    doctor->SetAnrede("Herr");
    doctor->SetTitel("Dr. med.");
    doctor->SetVorname("Max");
    doctor->SetNachname("Mustermann");
    doctor->SetLANR("123456701");
    Site.Update(msTakeUpdateMandant, *practice);
    TMandant* second = rows.Add();
    second->SetInstitutionsname("Zweigpraxis Travem\xFCnde");
    Site.Update(msTakeUpdateMandant, *second);
    ASSERT_TRUE(Connect());
    TSettingsView& view = MakeView();
    view.resize(1000, 2300);
    OpenAll();
    // The incoming-connection password of a new service is no cipher text: empty.
    EXPECT_TRUE(Find(QStringLiteral("EditEingehendeVerbindungenPasswort"))->text().isEmpty());
    ClientShots::Save(view, QStringLiteral("settings"));
}

} // namespace
