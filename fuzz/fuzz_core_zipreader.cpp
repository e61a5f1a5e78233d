// Archives and zlib streams come from outside: the reader must refuse or unpack
// any bytes without crashing, and never write past its bounds.
#include "core/ProtocolUtils.h"
#include "core/ZipArchive.h"
#include "core/ZipUtils.h"

#include <QBuffer>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    // Refusals are reported; the entries are dropped so the run does not grow.
    static TProtocolManager manager;
    if (ProtocolManager != &manager) {
        manager.SetOnSendProtocol([](TProtocolManager*, std::unique_ptr<TProtocolClass>) {});
        ProtocolManager = &manager;
    }
    const QByteArray bytes(reinterpret_cast<const char*>(Data), qsizetype(Size));
    constexpr qint64 bound = 1 << 20;

    QBuffer archive;
    archive.setData(bytes);
    archive.open(QIODevice::ReadOnly);
    TZipReader reader(archive);
    TZipFailure failure;
    if (reader.Open(bound, failure)) {
        for (int i = 0; i < int(reader.Entries().size()); ++i) {
            QBuffer target;
            target.open(QIODevice::WriteOnly);
            if (reader.ReadEntry(i, target, failure) && target.size() != reader.Entries()[size_t(i)].Size)
                __builtin_trap();
        }
    }

    QBuffer stream;
    stream.setData(bytes);
    stream.open(QIODevice::ReadOnly);
    const auto unpacked = TZipManager::UnZipStream(stream, bound);
    if (unpacked && unpacked->size() > bound)
        __builtin_trap();
    return 0;
}
