#pragma once
// The service's table files: the ten tables, the service options and the
// daily restarter's settings, each in its own file of the database folder.
// They are loaded once at start-up; afterwards only the objects that changed
// are written back, whole, each replacing its file in one step.
#include "persistence/StreamClasses.h"

#include <QString>
#include <QStringList>

class TFileHandlerService : public TStreamableClass
{
    QUORVEX_CLASS(TFileHandlerService, TStreamableClass);

public:
    // Loads the twelve files in their fixed order; a missing file leaves its
    // object as it is. Adds one own practice when there is none. A file that
    // exists but cannot be loaded is set aside by the load and reported; only
    // its object starts empty, and the other objects are saved as usual. A
    // damaged file that could not be set aside is never written over. Every
    // file set aside, now or at an earlier start, is reported, and what
    // interrupted saves and hand-overs left behind is tidied up.
    void LoadClasses();
    // Saves every object whose Changed flag is set, in the same order; a
    // failed save leaves the flag set for the next call.
    void SaveClasses();
    bool IsClassesChanged() const;

    // The files whose load failed at the last LoadClasses although they were there.
    const QStringList& DamagedFiles() const { return FDamagedFiles; }
    // The set-aside copies of damaged files still in the database folder.
    QStringList SetAsideFiles() const;
    // What the operator is told of one of them, at start and at a client's login.
    static QString SetAsideText(const QString& SetAsideFile);

    QString GetMandantenBinFile() const;
    QString GetReceiverMandantenBinFile() const;
    QString GetTeilnehmerBinFile() const;
    QString GetPatientenBinFile() const;
    QString GetReceiverPatientenBinFile() const;
    QString GetSendJobsBinFile() const;
    QString GetReceiveJobsBinFile() const;
    QString GetBefundJobsBinFile() const;
    QString GetReceiverBefundJobsBinFile() const;
    QString GetConnectionsBinFile() const;
    QString GetServiceOptionsBinFile() const;
    QString GetDailyRestarterBinFile() const;

private:
    void ReportSetAsideFiles() const;
    // Removes the temporary files of interrupted saves and finishes the
    // hand-over of orders whose receive job was stored.
    void RemoveLeftovers() const;

    QStringList FDamagedFiles;
};

// Created and freed by the service's start-up and shut-down.
extern TFileHandlerService* FileHandlerService;
