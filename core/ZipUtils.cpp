/*
 * Packs and unpacks zlib streams, gzip files and ZIP archives, and turns failures into protocol
 * entries. Gzip files and zlib streams share one bounded inflate loop, which gathers the whole
 * result in memory before anything is handed on. ZIP archives and folders are passed to the
 * ZipArchive functions or to TShellZip. Helpers fill a TZipFailure and the public methods report
 * it, so a caller sees only false or a null pointer.
 */
#include "core/ZipUtils.h"

#include "core/ShellZipTool.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <vector>
#include <zlib.h>

TZipManager* ZipManager = nullptr;

namespace {

// Upper limit for one growth of an inflate output, and the fixed growth step when deflating.
constexpr qint64 kOutputStep = 256 * 1024;
constexpr qint64 kFirstOutputStep = 256;
// Window bits for inflateInit2: 15 is the largest window, so streams written with a smaller one
// are accepted too. Adding 16 makes zlib expect a gzip header and trailer instead of the zlib
// ones.
constexpr int kZlibWindow = 15;
constexpr int kGzipWindow = 15 + 16;

// Frees only what zlib allocated inside the stream; the z_stream itself is a local variable, so
// the unique_ptr must not delete it.
struct InflateEnd
{
    void operator()(z_stream* Stream) const { inflateEnd(Stream); }
};

struct DeflateEnd
{
    void operator()(z_stream* Stream) const { deflateEnd(Stream); }
};

// zlib leaves msg null for some errors, so the numeric code stands in for the text.
QString ZlibText(const z_stream& Stream, int Code)
{
    return Stream.msg ? QString::fromUtf8(Stream.msg) : QStringLiteral("zlib error %1").arg(Code);
}

// Unpacks Source from its current position. A zlib stream ends at its own end
// mark (bytes after it are left alone); gzip data may hold several members in a
// row, as gzip itself writes them.
bool Inflate(QIODevice& Source, int WindowBits, bool Members, qint64 MaxSize, QByteArray& Out,
             TZipFailure& Failure)
{
    z_stream z{};
    if (inflateInit2(&z, WindowBits) != Z_OK) {
        Failure = {QStringLiteral("zlib cannot start"), false};
        return false;
    }
    // Created only after a successful init, so that every return below releases the zlib state
    // exactly once.
    std::unique_ptr<z_stream, InflateEnd> guard(&z);
    const qint64 piece = ZipArchive::ReadPiece(Source);
    std::vector<char> input(static_cast<size_t>(piece));
    bool ended = false;
    for (;;) {
        // Input is read in whole pieces, so Source may by now stand beyond the end mark.
        if (ended && !Members)
            break;
        if (z.avail_in == 0) {
            const qint64 n = Source.read(input.data(), piece);
            if (n < 0) {
                Failure = {QStringLiteral("the data cannot be read: ") + Source.errorString(), false};
                return false;
            }
            // Running out of input is judged after the loop: fine after an end mark, too early
            // otherwise. Empty input therefore fails.
            if (n == 0)
                break;
            z.next_in = reinterpret_cast<Bytef*>(input.data());
            z.avail_in = uInt(n);
        }
        if (ended) {
            // Bytes after the last member that do not start another one are
            // padding, which gzip ignores as well.
            if (*z.next_in != 0x1F)
                break;
            // The reset keeps next_in and avail_in, so the next member continues from bytes
            // already buffered, and its output is appended to Out.
            inflateReset(&z);
            ended = false;
        }
        // The room grows with what is unpacked so far, so that a small stream
        // is unpacked in a small buffer; QByteArray grows its block
        // geometrically, so the steps cost no more than one large one.
        const qint64 old = Out.size();
        // With 100 input bytes the first room is 400; once that is full, old is 400 and the next
        // room is 400 again, then 800, until kOutputStep caps it.
        const qint64 wanted = std::max({old, 4 * qint64(z.avail_in), kFirstOutputStep});
        // The one byte beyond MaxSize tells a stream that fits exactly from one that runs over:
        // with MaxSize 1000 and 1000 bytes unpacked, room is 1, and only a longer stream fills it.
        // Room also never drops to 0, as old is at most MaxSize here.
        const qint64 room = std::min({wanted, kOutputStep, MaxSize - old + 1});
        Out.resize(old + room);
        z.next_out = reinterpret_cast<Bytef*>(Out.data() + old);
        z.avail_out = uInt(room);
        const int code = inflate(&z, Z_NO_FLUSH);
        Out.resize(old + room - z.avail_out);
        if (Out.size() > MaxSize) {
            Failure = {QStringLiteral("the data unpacks to more than %1 bytes").arg(MaxSize), true};
            return false;
        }
        // Z_BUF_ERROR only means that no progress was possible this time; the next round supplies
        // more input or room.
        if (code == Z_STREAM_END)
            ended = true;
        else if (code != Z_OK && code != Z_BUF_ERROR) {
            Failure = {QStringLiteral("the data is damaged: ") + ZlibText(z, code), false};
            return false;
        }
    }
    if (!ended) {
        Failure = {QStringLiteral("the data ends too early"), false};
        return false;
    }
    return true;
}

std::unique_ptr<QBuffer> OpenBuffer(QByteArray Data)
{
    // The data is set before opening because QBuffer ignores setData while open. The buffer is
    // handed over at position 0.
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(std::move(Data));
    buffer->open(QIODevice::ReadWrite);
    return buffer;
}

// Rewinds a seekable stream; a sequential one cannot seek and is taken from where it stands.
bool FromStart(QIODevice& Stream)
{
    return Stream.isReadable() && (Stream.isSequential() || Stream.seek(0));
}

} // namespace

// Unpacks into the folder that holds the archive. A missing file gives false without a report,
// while all other failures are reported.
bool TZipManager::UnZip(const QString& ZipFileName, qint64 MaxUnpackedSize)
{
    if (!QFileInfo(ZipFileName).isFile())
        return false;
    TZipFailure failure;
    QFile archive(ZipFileName);
    if (!archive.open(QIODevice::ReadOnly))
        failure.Text = archive.errorString();
    else if (ZipArchive::ExtractAll(archive, QFileInfo(ZipFileName).absolutePath(), QString(),
                                    MaxUnpackedSize, failure))
        return true;
    ZipArchive::Report("TZipManager.UnZip", ZipFileName, failure);
    return false;
}

// UnZipFile is written only after all members have unpacked, so damaged or oversized input leaves
// an existing target untouched.
bool TZipManager::UnGZip(const QString& ZipFile, const QString& UnZipFile, qint64 MaxUnpackedSize)
{
    TZipFailure failure;
    QFile source(ZipFile);
    QByteArray data;
    if (!source.open(QIODevice::ReadOnly))
        failure.Text = source.errorString();
    else if (Inflate(source, kGzipWindow, true, MaxUnpackedSize, data, failure) &&
             FileSystem::WriteWholeFile(UnZipFile, data, &failure.Text))
        return true;
    ZipArchive::Report("TZipManager.UnGZip", ZipFile, failure);
    return false;
}

// Produces a bare zlib stream, not a ZIP archive; UnZipStream is its counterpart. The caller owns
// the returned buffer, which is null on failure.
std::unique_ptr<QBuffer> TZipManager::ZipStream(QIODevice& aStream)
{
    auto fail = [](const QString& Why) {
        ZipArchive::Report("TZipManager.ZipStream", QString(), {Why, false});
        return std::unique_ptr<QBuffer>();
    };
    if (!FromStart(aStream))
        return fail(QStringLiteral("the stream cannot be read"));
    z_stream z{};
    if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK)
        return fail(QStringLiteral("zlib cannot start"));
    std::unique_ptr<z_stream, DeflateEnd> guard(&z);
    const qint64 piece = ZipArchive::ReadPiece(aStream);
    std::vector<char> input(static_cast<size_t>(piece));
    QByteArray out;
    int flush = Z_NO_FLUSH;
    while (flush != Z_FINISH) {
        const qint64 n = aStream.read(input.data(), piece);
        if (n < 0)
            return fail(QStringLiteral("the stream cannot be read: ") + aStream.errorString());
        // Only the read that returns 0 switches to Z_FINISH, so the end mark and checksum are
        // written with no input left. An empty stream thus still yields a valid zlib stream.
        flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = reinterpret_cast<Bytef*>(input.data());
        z.avail_in = uInt(n);
        do {
            const qint64 old = out.size();
            out.resize(old + kOutputStep);
            z.next_out = reinterpret_cast<Bytef*>(out.data() + old);
            z.avail_out = uInt(kOutputStep);
            const int code = deflate(&z, flush);
            out.resize(old + kOutputStep - z.avail_out);
            // Z_BUF_ERROR is harmless here: it appears when the previous round filled its room
            // exactly and nothing was left to write.
            if (code == Z_STREAM_ERROR)
                return fail(ZlibText(z, code));
        } while (z.avail_out == 0);
    }
    return OpenBuffer(std::move(out));
}

std::unique_ptr<QBuffer> TZipManager::UnZipStream(QIODevice& aStream, qint64 MaxUnpackedSize)
{
    // Preset for a stream that cannot be read or rewound; Inflate replaces it with its own reason.
    TZipFailure failure{QStringLiteral("the stream cannot be read"), false};
    QByteArray out;
    if (FromStart(aStream) && Inflate(aStream, kZlibWindow, false, MaxUnpackedSize, out, failure))
        return OpenBuffer(std::move(out));
    // A part of the data passed on as if it were all would corrupt what the
    // caller builds from it.
    ZipArchive::Report("TZipManager.UnZipStream", QString(), failure);
    return nullptr;
}

bool TZipManager::CreateZipFileShell(const QString& FileName, const QString& Folder)
{
    return TShellZip(FileName).ZipFolder(Folder);
}

// Default options: subfolders are included with their paths, nothing is encrypted, and an existing
// archive is replaced.
bool TZipManager::CreateZipFileDeflate(const QString& FileName, const QString& Folder)
{
    TZipFailure failure;
    if (ZipArchive::PackFolder(FileName, Folder, {}, failure))
        return true;
    ZipArchive::Report("TZipManager.CreateZipFileDeflate", FileName, failure);
    return false;
}

// Takes only the folder's own files, without subfolders. The cipher works on bytes, so Password is
// converted first; a non-empty result turns encryption on.
bool TZipManager::CreateZipFileForge(const QString& FileName, const QString& Folder, const QString& Password)
{
    ZipArchive::TPackOptions options;
    options.Recursive = false;
    options.Password = CodePage::UnicodeToAnsi(Password);
    TZipFailure failure;
    if (ZipArchive::PackFolder(FileName, Folder, options, failure))
        return true;
    ZipArchive::Report("TZipManager.CreateZipFileForge", FileName, failure);
    return false;
}
