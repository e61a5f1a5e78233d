#pragma once
// The entry that starts the client when the operator logs in to the desktop:
// present exactly while the option RunWithWindows is set. The owner applies
// it once at start; afterwards every change of the client's options applies
// it again, so switching the option off removes the entry.
#include "client/model/ClientStartUp.h"

#include <QObject>
#include <QString>

class TAutostartEntry : public QObject
{
    Q_OBJECT

public:
    static constexpr const char* LinkName = "Quorvex.lnk";
    static constexpr const char* Description = "Quorvex starten";
    static constexpr const char* CreateErrorText =
        "Autostart-Verknüpfung für Quorvex kann nicht erstellt werden!";
    static constexpr const char* RemoveErrorText =
        "Autostart-Verknüpfung für Quorvex kann nicht entfernt werden!";

    // ExePath: the program the entry starts.
    TAutostartEntry(const TClientParts& Parts, const QString& ExePath, QObject* Parent = nullptr);

    // Creates or removes the entry as the option says; false (with an error
    // entry in the protocol) when that failed.
    bool Apply();
    // Where the entry is written.
    static QString EntryPath();

private:
    TClientParts FParts;
    QString FExePath;
};
