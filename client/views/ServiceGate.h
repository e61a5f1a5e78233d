#pragma once
// What the service owns is changed only while the client is logged in to
// it: a change the service cannot hear would be gone at the next reload of
// the tables. A gate follows the login state for one page or window: it
// enables the controls that change the service's rows only while logged in,
// shows its note while they are refused, and refuses an action that comes
// another way (a key, a menu) with a message instead of dropping it.
#include "client/model/ClientStartUp.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QLabel;
class QWidget;

class TServiceGate : public QObject
{
    Q_OBJECT

public:
    // The note while the service's rows are read-only.
    static const QString NoteText;
    // The message of an action refused while not logged in.
    static const QString RefusedText;
    // The message of a yes that came after the page gave way to a lost
    // connection while its question was open.
    static const QString NotDoneText;

    // Follows the login state until Owner goes.
    TServiceGate(const TClientParts& Parts, QWidget* Owner);

    static bool LoggedIn(const TClientParts& Parts);
    bool Open() const { return LoggedIn(FParts); }

    // The note: red text on Parent at X, Y, Width wide and Height high; it
    // shows only while the gate is closed.
    QLabel* CreateNote(QWidget* Parent, int X, int Y, int Width, int Height);
    QLabel* Note() const;

    // A control that is enabled only while the gate is open. A view that
    // builds its controls anew clears the list first.
    void Add(QWidget* Control);
    void Clear();
    // Sets the controls and the note to the state now; the gate does so
    // itself whenever the login state changes.
    void Apply();

    // True while logged in; otherwise the operator is told and false comes back.
    bool Check();
    // Asks Question for Asker (the page or a widget on it): true for a yes
    // that can be carried out. A yes is never dropped without a word: when
    // the page went meanwhile (the connection was lost while the question
    // was open) or the service is not logged in at the answer, the operator
    // is told that nothing was done and why.
    bool Confirmed(QWidget* Asker, const QString& Question);

signals:
    // The login state changed (after the gate's own controls followed it).
    void Changed(bool Open);

private:
    TClientParts FParts;
    QWidget* FOwner;
    QPointer<QLabel> FNote;
    QList<QPointer<QWidget>> FControls;
};
