#pragma once
// The files of one fetched result (its LDT and its PDF) written into the
// practice's result folders, in steps that an event loop can take one turn
// at a time: a large result then holds no client and no other partner up.
//
// Another result of the same order number keeps its files: this one goes
// under the lowest number at which each of its files is free or holds its
// bytes already (fetched before), all files numbered alike. A file already
// holding the bytes is compared a slice per step and not written again; a new
// one is written a slice per step through a temporary file beside its target,
// synced and renamed, so that no half file ever stands under the final name
// (a start removes the temporary file of a filing that was cut off).
#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>
#include <vector>

namespace FileSystem {
class TSlicedFile;
}

class TBefundFiling
{
public:
    // The bytes compared or written in one step.
    static constexpr qint64 SliceBytes = qint64(2) * 1024 * 1024;

    struct TFile
    {
        QString Kind;   // "LDT" or "PDF", for the reports
        QString Folder; // existing and writable
        QString Name;   // the plain file name, numbered when taken
        QByteArray Content;
        // Once through: the file's path, or empty with Error when it failed
        // ("die Datei ... kann nicht geschrieben werden (...)").
        QString Target;
        QString Error;
    };

    // The most results of one order number filed beside each other.
    explicit TBefundFiling(std::vector<TFile> Files, int MaxNumber);
    ~TBefundFiling();
    TBefundFiling(const TBefundFiling&) = delete;
    TBefundFiling& operator=(const TBefundFiling&) = delete;

    // The next step; true once every file is filed or has failed. With Wait,
    // a step that would wait for the kernel waits instead (filing at once).
    bool Step(bool Wait = false);
    // The last step found the kernel still syncing: the next one is worth
    // taking only a little later.
    bool Waits() const { return FWaits; }
    int StepsTaken() const { return FSteps; }
    const std::vector<TFile>& Files() const { return FFiles; }

private:
    // Finds the number under which every file fits; true once decided.
    bool NumberStep();
    // Compares the next slice of the file at Path with its content: true
    // once decided, Same telling how.
    bool CompareStep(const TFile& File, const QString& Path, bool& Same);
    // Writes the next slice of the current file, or syncs or renames it;
    // true once that file is through.
    bool WriteStep(TFile& File, bool Wait);
    QString PathOf(const TFile& File) const;
    void FailAll(const QString& Error);

    std::vector<TFile> FFiles;
    int FMaxNumber;
    int FNumber = 1;
    // The file checked or written.
    size_t FCurrent = 0;
    bool FNumbered = false;
    // Files of the chosen number that hold their bytes already.
    std::vector<bool> FFiledBefore;
    std::unique_ptr<QFile> FCompare;
    QByteArray FBuffer;
    std::unique_ptr<FileSystem::TSlicedFile> FWriting;
    bool FWaits = false;
    int FSteps = 0;
};
