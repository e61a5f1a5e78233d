#pragma once
// Reads the patient that the practice software hands over in an xDT file (BDT,
// GDT, LDT, INF, or a TMP file of loose lines) into the client's import
// patient BDTPatient, deletes the file and tells the main window. A file that
// gives no patient with a name is reported and kept.
//
// An import waits for the file and retries a file that cannot be read yet on
// timers, so the event loop runs on meanwhile. One import runs at a time: a
// file named while one runs is imported after it (the latest such file only).
#include "core/GlobalDefines.h"
#include "persistence/ClassInfo.h"

#include <QString>

#include <functional>
#include <memory>

class QTimer;
class TBDTDatei;
class TBDTSatz;

using TOnNewBDTPatient = std::function<void(TPersistent* Sender)>;

class TBDTAppManager : public TPersistent
{
    QUORVEX_CLASS(TBDTAppManager, TPersistent);

public:
    // A missing file is looked for once more after FileWaitMs; a file that
    // cannot be loaded is tried LoadTries times, LoadRetryMs apart.
    static constexpr int FileWaitMs = 1000;
    static constexpr int LoadRetryMs = 500;
    static constexpr int LoadTries = 5;

    TBDTAppManager();
    ~TBDTAppManager() override;

    // Starts the import of the file (Folder is not used), or queues it while
    // another import runs.
    void ImportBDTFile(const QString& Folder, const QString& FullFileName);
    bool Importing() const { return FRunning; }

    // The number begins with one of the German mobile prefixes (taken as it
    // is: no blanks removed, no country code recognised).
    static bool IsHandyNummer(const QByteArray& aNumber);

    // Told after a patient was read into BDTPatient.
    TOnNewBDTPatient OnNewBDTPatient;

private:
    enum class TStep { WaitForFile, Load };

    void Begin(const QString& FullFileName);
    void RunStep();
    void Schedule(TStep Step, int Milliseconds);
    void TryLoad();
    void Process(const TBDTDatei& Datei);
    void Finish();
    bool IsTmp() const;
    void Fail(const std::exception& e);

    TAllocCounted FCounted;
    std::unique_ptr<QTimer> FTimer;
    TStep FStep = TStep::WaitForFile;
    bool FRunning = false;
    QString FCurrent;
    QString FQueued;
    int FTries = 0;
};

extern TBDTAppManager* BDTAppManager;

namespace BDTAppManagerUtils {

// The import file kinds: TMP, INF, GDT, BDT, LDT, in any case.
bool IsImportFile(const QString& FileName);

} // namespace BDTAppManagerUtils
