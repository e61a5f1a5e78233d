/*
 * Sets up the base list page for the connection log and supplies its delete event. The constructor
 * hands the base Parts.Connections and then its columns, search fields, cell texts and delete
 * texts; the base calls these back while it filters, paints and asks. Each callback casts its row
 * to TConnection unchecked, which holds only while that table is the one passed in.
 */
#include "client/views/ConnectionsView.h"

#include "client/model/DeleteQuestions.h"
#include "messaging/ConnectionsTblUtils.h"
#include "messaging/EventHandlerUtils.h"
#include "platform/CodePage.h"

TConnectionsView::TConnectionsView(const TClientParts& Parts, QWidget* Parent)
    : TListViewBase(Parts, Parts.Connections, Parent)
{
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    QList<TListColumn> columns{{QStringLiteral("Mandant"), {}, "Mandant", left, 120, true},
                               {QStringLiteral("Computername"), {}, "ComputerName", left, 120},
                               {QStringLiteral("Identity-ID"), {}, "IdentityID", left, 110},
                               {QStringLiteral("MAC-Addresse"), {}, "MacAddress", left, 130},
                               {QStringLiteral("IP"), {}, "IP", left, 120},
                               {QStringLiteral("Port"), {}, "Port", left, 70},
                               {QStringLiteral("Connect"), {}, "ConnectBegin", left, 130},
                               {QStringLiteral("Disconnect"), {}, "ConnectEnd", left, 130}};
    for (TListColumn& column : columns)
        column.Hint = column.Caption;
    // The index counts from zero, so 6 is "Connect"; inserting a column before it means raising
    // this number.
    SetColumns(columns, 6, SortDirectionDescending);
    SetSearchFields([](const TVisibleCollectionItem& Row) {
        const auto& c = static_cast<const TConnection&>(Row);
        return QStringList{CodePage::AnsiToUnicode(c.Mandant()), CodePage::AnsiToUnicode(c.IdentityID()),
                           CodePage::AnsiToUnicode(c.ComputerName())};
    });
    // Port and the two times need their own formatting; other columns fall through to the model's
    // PropertyText.
    SetCellText([](const TVisibleCollectionItem& Row, const TListColumn& Column) {
        const auto& c = static_cast<const TConnection&>(Row);
        if (Column.PropertyName == "Port")
            return QString::number(c.Port());
        if (Column.PropertyName == "ConnectBegin")
            return DateTimeCell(c.ConnectBegin());
        if (Column.PropertyName == "ConnectEnd")
            return DateTimeCell(c.ConnectEnd());
        return TTableListModel::PropertyText(Row, Column);
    });
    // The name is used when one row goes; several rows are counted with the plural instead.
    SetDeleteTexts({QStringLiteral("Verbindung wirklich löschen?"), QStringLiteral("Verbindung"),
                    QStringLiteral("Verbindungen"), [](const TVisibleCollectionItem& Row) {
                        return DeleteQuestions::ConnectionName(static_cast<const TConnection&>(Row));
                    }});
    // Must stay last: it sorts and fills the list with what was set above.
    CreateToolButtons(300, DeleteAndPrintButtons());
}

// Runs from DeleteIDs while the row is still in the table; the base removes it afterwards if a
// handler has not.
void TConnectionsView::RaiseDelete(TVisibleCollectionItem* Row)
{
    if (MyEventHandler)
        MyEventHandler->UpdateConnection(this, static_cast<TConnection*>(Row), true);
}
