/*
 * Files a group of in-memory contents under one shared number, in two phases driven by Step.
 * NumberStep tries numbers from 1 up, with CompareStep reading what already stands on disk;
 * WriteStep then writes the files not found there. Progress lives in the members, so a call
 * resumes where the last one stopped: FCurrent serves both phases and is reset between them, while
 * FNumber must stay fixed once FNumbered is set, because PathOf derives the targets from it. A
 * file that fails to be written does not stop the others.
 */
#include "service/BefundFiling.h"

#include "core/FilesAndFoldersUtils.h"
#include "platform/FileSystem.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>

// FFiledBefore takes its size from the member FFiles, declared before it, since the parameter is
// already moved from.
TBefundFiling::TBefundFiling(std::vector<TFile> Files, int MaxNumber)
    : FFiles(std::move(Files)), FMaxNumber(MaxNumber), FFiledBefore(FFiles.size(), false)
{
}

// Defined here because the header only forward-declares TSlicedFile, which the unique_ptr must see
// complete to delete.
TBefundFiling::~TBefundFiling() = default;

QString TBefundFiling::PathOf(const TFile& File) const
{
    return File.Folder + QLatin1Char('/') + FilesAndFoldersUtils::NumberedFileName(File.Name, FNumber);
}

void TBefundFiling::FailAll(const QString& Error)
{
    // Both arguments are filled in at once, so a "%2" inside a file name is not replaced.
    for (TFile& file : FFiles)
        file.Error = Error.arg(file.Name, file.Folder);
}

bool TBefundFiling::Step(bool Wait)
{
    ++FSteps;
    FWaits = false;
    if (!FNumbered) {
        while (!NumberStep())
            if (!Wait)
                return false;
        FNumbered = true;
        FCurrent = 0;
        FCompare.reset();
        FBuffer = QByteArray();
        // Before any writing, errors come only from FailAll: no number was found and nothing is
        // left to do.
        if (std::all_of(FFiles.begin(), FFiles.end(),
                        [](const TFile& File) { return !File.Error.isEmpty(); }))
            return true;
        if (!Wait)
            return false;
    }
    while (FCurrent < FFiles.size()) {
        TFile& file = FFiles[FCurrent];
        if (FFiledBefore[FCurrent]) {
            file.Target = PathOf(file);
            ++FCurrent;
            continue;
        }
        if (!WriteStep(file, Wait))
            return false;
        ++FCurrent;
        // One written file ends the turn. If only files filed before remain, one more call sets
        // their targets.
        if (!Wait)
            return FCurrent >= FFiles.size();
    }
    return true;
}

bool TBefundFiling::NumberStep()
{
    while (FNumber <= FMaxNumber) {
        const bool named = std::all_of(FFiles.begin(), FFiles.end(), [this](const TFile& File) {
            return FilesAndFoldersUtils::IsPlainFileName(
                FilesAndFoldersUtils::NumberedFileName(File.Name, FNumber));
        });
        if (!named)
            break;
        bool fits = true;
        for (; FCurrent < FFiles.size() && fits; ++FCurrent) {
            const TFile& file = FFiles[FCurrent];
            const QString path = PathOf(file);
            const QFileInfo info(path);
            FFiledBefore[FCurrent] = false;
            // exists() follows links, so a dangling link needs its own test to count as taken.
            if (!info.exists() && !info.isSymLink())
                continue;
            fits = info.isFile() && !info.isSymLink() && info.size() == file.Content.size();
            if (!fits)
                break;
            bool same = false;
            if (!CompareStep(file, path, same))
                return false;
            fits = same;
            FFiledBefore[FCurrent] = same;
        }
        if (fits)
            return true;
        ++FNumber;
        // The next number must suit the whole group, so files that fitted the last one are checked
        // again.
        FCurrent = 0;
    }
    FailAll(QStringLiteral("im Ordner %2 ist kein freier Name für %1"));
    return true;
}

bool TBefundFiling::CompareStep(const TFile& File, const QString& Path, bool& Same)
{
    const auto decided = [this, &Same](bool Value) {
        Same = Value;
        FCompare.reset();
        return true;
    };
    // A comparison left when its file went or changed size belongs to
    // another path: this one is read from its first byte.
    if (FCompare && FCompare->fileName() != Path)
        FCompare.reset();
    if (!FCompare) {
        FCompare = std::make_unique<QFile>(Path);
        if (!FCompare->open(QIODevice::ReadOnly))
            return decided(false);
        // One buffer for every slice: fresh pages for each would cost more
        // than the reading.
        if (FBuffer.size() != SliceBytes)
            FBuffer = QByteArray(SliceBytes, Qt::Uninitialized);
    }
    // The read position is the progress: 5 MiB of content takes slices at 0, 2 and 4 MiB, the last
    // 1 MiB long.
    const qint64 at = FCompare->pos();
    const qint64 want = std::min<qint64>(SliceBytes, File.Content.size() - at);
    const qint64 got = want > 0 ? FCompare->read(FBuffer.data(), want) : 0;
    // A failed read gives -1, which differs from want and so never reaches memcmp as a length.
    if (got != want || std::memcmp(FBuffer.constData(), File.Content.constData() + at, size_t(got)) != 0)
        return decided(false);
    if (at + got < File.Content.size())
        return false;
    // The file may have grown since its size was looked at.
    char more = 0;
    return decided(FCompare->read(&more, 1) == 0);
}

bool TBefundFiling::WriteStep(TFile& File, bool Wait)
{
    const QString path = PathOf(File);
    // Failing also returns true: the file is through, with Target left empty.
    const auto failed = [&](const QString& Error) {
        File.Error = QStringLiteral("die Datei ") + path + QLatin1Char(' ') + Error;
        FWriting.reset();
        return true;
    };
    if (!FWriting) {
        FWriting = std::make_unique<FileSystem::TSlicedFile>(path, File.Content, SliceBytes);
        // The name was free: a file that has taken it since is not replaced.
        if (!FWriting->Open(FileSystem::TFileIdentity{}))
            return failed(QStringLiteral("kann nicht geschrieben werden (") + FWriting->ErrorText() + u')');
        if (!Wait)
            return false;
    }
    std::optional<FileSystem::TSlicedFile::TCommitResult> result;
    if (Wait)
        result = FWriting->Commit();
    else
        result = FWriting->CommitStep();
    // No result yet: FWriting stays open for the next call, and Waits() passes on whether to pause
    // first.
    if (!result) {
        FWaits = FWriting->StepWaits();
        return false;
    }
    switch (*result) {
    case FileSystem::TSlicedFile::TCommitResult::Committed:
        break;
    case FileSystem::TSlicedFile::TCommitResult::Superseded:
        return failed(QStringLiteral("ist inzwischen von einer anderen Datei belegt"));
    case FileSystem::TSlicedFile::TCommitResult::Failed:
        return failed(QStringLiteral("kann nicht geschrieben werden (") + FWriting->ErrorText() + u')');
    }
    File.Target = path;
    FWriting.reset();
    return true;
}
