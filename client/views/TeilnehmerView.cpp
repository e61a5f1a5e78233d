/*
 * Supplies a generic list base with the columns, search fields, delete texts and buttons for
 * participant rows, and turns the captions of buttons and menu entries into actions. The base
 * hands rows over as TVisibleCollectionItem; the casts to TTeilnehmer rely on Parts.Teilnehmers
 * being the collection the constructor passes to it. Editing, connection tests and changes for the
 * service go out through MyEventHandler and are skipped while that is null.
 */
#include "client/views/TeilnehmerView.h"

#include "client/model/DeleteQuestions.h"
#include "client/ui/PopupHelperUtils.h"
#include "client/ui/RectangleControlsUtils.h"
#include "messaging/EventHandlerUtils.h"
#include "messaging/TeilnehmerTblUtils.h"
#include "platform/CodePage.h"

TTeilnehmerView::TTeilnehmerView(const TClientParts& Parts, QWidget* Parent)
    : TListViewBase(Parts, Parts.Teilnehmers, Parent)
{
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    SetColumns({{QStringLiteral("Institution"), {}, "Institution", left, 200, true},
                {QStringLiteral("BSNR/IK"), {}, "BSNR", left, 90},
                {QStringLiteral("Straße"), {}, "Strasse", left, 160},
                {QStringLiteral("Plz"), {}, "Plz", left, 60},
                {QStringLiteral("Ort"), {}, "Ort", left, 160},
                {QStringLiteral("Telefon"), {}, "Telefon", left, 120},
                {QStringLiteral("Fax"), {}, "Fax", left, 60},
                {QStringLiteral("Email"), {}, "Email", left, 120}},
               0, SortDirectionAscending);
    // The search works on QStrings, so the 8-bit fields are converted first; only institution,
    // BSNR and town can be found, not the other columns.
    SetSearchFields([](const TVisibleCollectionItem& Row) {
        const auto& t = static_cast<const TTeilnehmer&>(Row);
        return QStringList{CodePage::AnsiToUnicode(t.Institution()), CodePage::AnsiToUnicode(t.BSNR()),
                           CodePage::AnsiToUnicode(t.Ort())};
    });
    SetDeleteTexts({QStringLiteral("Teilnehmer wirklich löschen?"), QStringLiteral("Teilnehmer"),
                    QStringLiteral("Teilnehmer"), [](const TVisibleCollectionItem& Row) {
                        return DeleteQuestions::TeilnehmerName(static_cast<const TTeilnehmer&>(Row));
                    }});
    // The first two captions are also the keys that MemberAction compares, so a caption changed
    // here must be changed there too.
    CreateToolButtons(320,
                      {{QStringLiteral("Neuer Teilnehmer"), QStringLiteral("user_add"), 110, false, true},
                       {QStringLiteral("Bearbeiten"), QStringLiteral("user")},
                       {QStringLiteral("Löschen"), QStringLiteral("DeleteMini"), 0, false, true},
                       {QStringLiteral("Drucken"), QStringLiteral("printer"), 0, true}});
}

void TTeilnehmerView::NewTeilnehmer()
{
    // A participant the service never heard of would be gone at the next reload.
    if (!Parts().Teilnehmers || !CheckConnected())
        return;
    TTeilnehmer* teilnehmer = Parts().Teilnehmers->Add();
    teilnehmer->SetInstitution("Neuer Teilnehmer");
    // Kept as a copy, because the row is looked up again by this ID after the handler and the list
    // have run.
    const QByteArray id = teilnehmer->ID();
    // Sent at once: a participant the editor never touches is not lost.
    if (MyEventHandler)
        MyEventHandler->UpdateTeilnehmer(this, teilnehmer, false);
    ChooseNewRow(id);
    // The pointer from Add is not used again here. Without a row for the ID no editor opens, but
    // the participant has already been sent.
    if (auto* row = static_cast<TTeilnehmer*>(RowOfID(id)); row && MyEventHandler)
        MyEventHandler->EditTeilnehmer(this, row);
    Later(300, [this] { UpdateView(); });
}

void TTeilnehmerView::ShowItem(TVisibleCollectionItem* Row)
{
    if (Row && MyEventHandler)
        MyEventHandler->EditTeilnehmer(this, static_cast<TTeilnehmer*>(Row));
}

// Row is used unchecked, so the caller must pass an existing one. The two captions come back to
// MemberAction as text.
void TTeilnehmerView::AddSingleRowEntries(TVisibleCollectionItem* Row)
{
    PopupHelper()->CreateMenuItem(QStringLiteral("Bearbeiten"), Row->ID(), "Bearbeiten",
                                  Icon(QStringLiteral("user")));
    PopupHelper()->CreateMenuItem(QStringLiteral("Verbindungstest"), Row->ID(), "Verbindungstest",
                                  Icon(QStringLiteral("pci_card")));
    PopupHelper()->CreateMenuItem(QStringLiteral("-"), {}, "0");
}

// True means that the caption belongs to this view, even if there was no active row or no handler
// to act on. False leaves captions such as "Löschen" and "Drucken" to the caller.
bool TTeilnehmerView::MemberAction(const QString& Caption)
{
    if (Caption == QStringLiteral("Neuer Teilnehmer")) {
        NewTeilnehmer();
        return true;
    }
    if (Caption.compare(QStringLiteral("Bearbeiten"), Qt::CaseInsensitive) == 0) {
        ShowItem(ActiveRow());
        return true;
    }
    if (Caption.compare(QStringLiteral("Verbindungstest"), Qt::CaseInsensitive) == 0) {
        if (auto* row = static_cast<TTeilnehmer*>(ActiveRow()); row && MyEventHandler)
            MyEventHandler->VerbindungstestTeilnehmer(this, row);
        return true;
    }
    return false;
}

// Row must not be null. The connection is closed before the handler hears of the deletion; the
// last argument, true here and false in NewTeilnehmer, tells a deletion from an update.
void TTeilnehmerView::RaiseDelete(TVisibleCollectionItem* Row)
{
    auto* teilnehmer = static_cast<TTeilnehmer*>(Row);
    if (teilnehmer->Connected())
        teilnehmer->DoDisconnect();
    // The service deletes it too; else it would come back with the next load.
    if (MyEventHandler)
        MyEventHandler->UpdateTeilnehmer(this, teilnehmer, true);
}
