// Feeds arbitrary bytes as the service options' file and its check value to
// the start-up's load of the options. A load may refuse them, never crash; a
// file whose check value does not match it is never taken, and is set aside
// together with its check, so that a copy put back from a backup loads.
//
// Layout of an input:
//   byte 0   bits 0-1: 0 no check value, 1 the file's own, 2 one that names
//                   the file as the one its last save replaced, 3 the file's
//                   own, and then one bit of the file flipped
//            bit 2: the file is the default options' record with the rest
//                   of the input laid over it (XOR), else the rest as it is
//   byte 1-2 with mode 3: where the flipped bit lies (modulo the file's bits)
//   the rest the file's bytes (or what is laid over the record)
#include "core/FolderDefs.h"
#include "core/ProtocolUtils.h"
#include "messaging/PracticeDataGlobals.h"
#include "messaging/ServiceOptionsUtils.h"
#include "persistence/TableFileCheck.h"
#include "service/FileHandlerServiceUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

struct TGlobals
{
    QTemporaryDir Folder;
    TProtocolManager Protocol;
    QByteArray Defaults;
    TFileHandlerService Files;
};

TGlobals& Globals()
{
    static TGlobals* globals = [] {
        static int argc = 1;
        static char name[] = "fuzz_service_optionsfile";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
        CreatePracticeDataGlobals(TProgramKind::Service);
        auto* made = new TGlobals;
        made->Protocol.SetOnSendProtocol([](TProtocolManager*, std::unique_ptr<TProtocolClass>) {});
        ProtocolManager = &made->Protocol;
        made->Defaults = ServiceOptions->SaveToString();
        FolderDefs::DatabaseFolder = made->Folder.path();
        return made;
    }();
    return *globals;
}

bool WriteAll(const QString& Name, const QByteArray& Bytes)
{
    QFile file(Name);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(Bytes) == Bytes.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 3)
        return 0;
    TGlobals& globals = Globals();
    const int mode = Data[0] & 3;
    const QByteArray rest(reinterpret_cast<const char*>(Data) + 3, qsizetype(Size - 3));
    QByteArray bytes = rest;
    if (Data[0] & 4) {
        bytes = globals.Defaults;
        for (qsizetype i = 0; i < std::min(bytes.size(), rest.size()); ++i)
            bytes[i] = char(bytes[i] ^ rest[i]);
    }
    const QString file = globals.Folder.filePath(QStringLiteral("ServiceOptions.bin"));
    const QString checkFile = TableFileCheck::CheckFileOf(file);
    TableFileCheck::TCheck check;
    check.Written = TableFileCheck::SumOf(bytes);
    if (mode == 2) {
        check.Replaced = check.Written;
        check.Written = TableFileCheck::SumOf(QByteArray("a later save"));
    }
    bool flipped = false;
    if (mode == 3 && !bytes.isEmpty()) {
        const qsizetype bit = qsizetype((size_t(Data[1]) << 8 | Data[2]) % (size_t(bytes.size()) * 8));
        bytes[bit / 8] = char(bytes[bit / 8] ^ (1 << (bit % 8)));
        flipped = true;
    }
    if (!WriteAll(file, bytes) || (mode != 0 && !WriteAll(checkFile, TableFileCheck::Pack(check))))
        std::abort();

    const bool loaded = globals.Files.LoadObjectFile(*ServiceOptions, file);
    if (flipped && (loaded || QFileInfo::exists(file) || QFileInfo::exists(checkFile)))
        std::abort();
    // What did not load lies aside (or, where it could not be, stays unwritten).
    if (!loaded && QFileInfo::exists(file) && mode != 0 && !QFileInfo::exists(checkFile))
        std::abort();

    // Every file of this run goes, so that the next starts alike.
    QDir folder(globals.Folder.path());
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden))
        folder.remove(name);
    return 0;
}
