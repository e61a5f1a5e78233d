/*
 * Reads, writes, unpacks and updates ZIP archives on any seekable QIODevice, with minizip handling
 * the container format. TZipReader::Open walks the whole directory first and checks names, counts
 * and sizes; ReadEntry and CopyEntry then address entries by index. TZipWriter deflates and
 * encrypts by itself and hands minizip finished bytes, and its Close writes the directory.
 * ExtractAll checks all chosen entries before it writes, while PackFolder builds a new archive
 * from kept old entries and the folder's items and commits it last. Failures travel back through
 * TZipFailure, whose Refused flag decides how Report logs them.
 */
#include "core/ZipArchive.h"

#include "core/ProtocolUtils.h"
#include "core/StrMasks.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>
#include <algorithm>
#include <limits>
#include <openssl/rand.h>
#include <optional>
#include <unzip.h>
#include <zip.h>
#include <zlib.h>

namespace {

// This and the next constant are bits 11 and 0 of an entry's general purpose flags, as the ZIP
// format defines them.
constexpr uLong kUtf8NameFlag = 0x800;
constexpr uLong kEncryptedFlag = 0x1;
constexpr uLong kDosFolderAttribute = 0x10;
// The upper limit of a read piece; it must stay small enough for the casts to uInt in AddFile.
constexpr qint64 kPiece = 1048576;
// Any name a ZIP archive can hold is shorter (the length field has 16 bits).
constexpr int kMaxNameBytes = 65536;

// minizip reads and writes through these, so archives can live in any seekable
// device (a file, a save file, a memory buffer).
QIODevice* Device(voidpf Stream)
{
    return static_cast<QIODevice*>(Stream);
}

voidpf ZCALLBACK OpenDevice(voidpf Opaque, const void*, int)
{
    // Whatever is returned here comes back as Stream in the other callbacks, so the opaque
    // pointer, the device itself, serves as the stream.
    return Opaque;
}

uLong ZCALLBACK ReadDevice(voidpf, voidpf Stream, void* Buffer, uLong Size)
{
    const qint64 n = Device(Stream)->read(static_cast<char*>(Buffer), qint64(Size));
    // A failed read (-1) and the end of the device both become 0, which minizip sees as a short
    // read.
    return n > 0 ? uLong(n) : 0;
}

uLong ZCALLBACK WriteDevice(voidpf, voidpf Stream, const void* Buffer, uLong Size)
{
    const qint64 n = Device(Stream)->write(static_cast<const char*>(Buffer), qint64(Size));
    return n > 0 ? uLong(n) : 0;
}

ZPOS64_T ZCALLBACK TellDevice(voidpf, voidpf Stream)
{
    return ZPOS64_T(Device(Stream)->pos());
}

long ZCALLBACK SeekDevice(voidpf, voidpf Stream, ZPOS64_T Offset, int Origin)
{
    QIODevice* device = Device(Stream);
    qint64 base = 0;
    switch (Origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        base = device->pos();
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        base = device->size();
        break;
    default:
        return -1;
    }
    // Checked before the signed addition, which could otherwise overflow. A negative distance cast
    // to the unsigned Offset is refused here as well, so backward moves have to be given from the
    // start.
    if (Offset > ZPOS64_T(std::numeric_limits<qint64>::max() - base))
        return -1;
    const qint64 target = base + qint64(Offset);
    // Damaged offsets point anywhere; a reader never seeks past the end.
    if (target > device->size() && !device->isWritable())
        return -1;
    return device->seek(target) ? 0 : -1;
}

int ZCALLBACK CloseDevice(voidpf, voidpf)
{
    // The device belongs to the caller and stays open, which lets PackFolder commit its file after
    // the archive is finished.
    return 0;
}

int ZCALLBACK DeviceError(voidpf, voidpf)
{
    // No error state is kept; minizip learns of trouble from short counts and failed seeks.
    return 0;
}

zlib_filefunc64_def DeviceFunctions(QIODevice& Archive)
{
    zlib_filefunc64_def functions{};
    functions.zopen64_file = OpenDevice;
    functions.zread_file = ReadDevice;
    functions.zwrite_file = WriteDevice;
    functions.ztell64_file = TellDevice;
    functions.zseek64_file = SeekDevice;
    functions.zclose_file = CloseDevice;
    functions.zerror_file = DeviceError;
    // Just the address is kept, so the device must outlive the minizip handle opened with these
    // functions.
    functions.opaque = &Archive;
    return functions;
}

// minizip hands the path to the open callback only; ours ignores it.
const char kDevicePath[] = "device";

// Names carry the UTF-8 flag or, from older Windows tools, the OEM code page of a
// German Windows; some tools write UTF-8 without the flag.
QString DecodeName(const QByteArray& Raw, uLong Flags)
{
    if (Flags & kUtf8NameFlag)
        return QString::fromUtf8(Raw);
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(Raw);
    // Plain ASCII names end here too. Bytes that are not valid UTF-8 set the error and are read
    // with the OEM code page instead.
    if (!utf8.hasError())
        return text;
    QStringDecoder oem("IBM850");
    // Whether this converter exists depends on the Qt build, hence the last fallback to the
    // program's code page.
    if (oem.isValid())
        return oem(Raw);
    return CodePage::AnsiToUnicode(Raw);
}

QDateTime DosDateTime(const tm_unz& Date)
{
    // minizip counts months from 0 but gives the full year. A damaged date yields an invalid
    // QDateTime, which SetModified later passes over.
    return QDateTime(QDate(int(Date.tm_year), int(Date.tm_mon) + 1, int(Date.tm_mday)),
                     QTime(int(Date.tm_hour), int(Date.tm_min), int(Date.tm_sec)));
}

zip_fileinfo FileInfo(const QDateTime& Modified, uLong ExternalAttributes)
{
    // dosDate stays 0, which makes minizip take the date from tmz_date.
    zip_fileinfo info{};
    // DOS dates carry no time zone and are by custom local time; a missing date becomes the
    // current one.
    const QDateTime local = Modified.isValid() ? Modified.toLocalTime() : QDateTime::currentDateTime();
    info.tmz_date.tm_sec = uInt(local.time().second());
    info.tmz_date.tm_min = uInt(local.time().minute());
    info.tmz_date.tm_hour = uInt(local.time().hour());
    info.tmz_date.tm_mday = uInt(local.date().day());
    info.tmz_date.tm_mon = uInt(local.date().month() - 1);
    // DOS dates cover 1980 to 2107.
    info.tmz_date.tm_year = uInt(std::clamp(local.date().year(), 1980, 2107));
    info.external_fa = ExternalAttributes;
    return info;
}

struct DeflateEnd
{
    void operator()(z_stream* Stream) const { deflateEnd(Stream); }
};

// The traditional PKWARE cipher (weak, but what other ZIP tools read).
class TTraditionalCipher
{
public:
    explicit TTraditionalCipher(const QByteArray& Password)
    {
        // The password is fed through the same key update as the data, so the object is ready to
        // encrypt once constructed.
        for (char c : Password)
            Update(static_cast<unsigned char>(c));
    }

    void Encrypt(char* Data, qint64 Size)
    {
        for (qint64 i = 0; i < Size; ++i) {
            // The key byte depends on the state before this character, so it is computed ahead of
            // Update.
            const quint32 t = (FKeys[2] & 0xFFFF) | 2;
            const auto key = static_cast<unsigned char>((t * (t ^ 1)) >> 8);
            const auto plain = static_cast<unsigned char>(Data[i]);
            // The keys advance with the plain byte, which is why it is saved before Data[i] is
            // overwritten. The state runs on between calls, so the pieces of an entry must be
            // passed in file order.
            Update(plain);
            Data[i] = char(plain ^ key);
        }
    }

private:
    quint32 Crc(quint32 Value, unsigned char Byte) const
    {
        // One step of the CRC-32 table method, without the inversions that crc32() applies at
        // start and end.
        return quint32(FTable[(Value ^ Byte) & 0xFF]) ^ (Value >> 8);
    }
    void Update(unsigned char Byte)
    {
        FKeys[0] = Crc(FKeys[0], Byte);
        FKeys[1] = (FKeys[1] + (FKeys[0] & 0xFF)) * 134775813u + 1u;
        FKeys[2] = Crc(FKeys[2], static_cast<unsigned char>(FKeys[1] >> 24));
    }

    const z_crc_t* FTable = get_crc_table();
    // The start values are fixed by the ZIP format; other values would make the entries unreadable
    // for other tools.
    quint32 FKeys[3] = {305419896u, 591751049u, 878082192u};
};

// An archive without entries has its directory end at offset 0, which minizip
// takes for "no directory found": 22 bytes, or the 24 that the desktop's
// compressed folders write, plus a comment.
bool IsEmptyArchive(QIODevice& Archive)
{
    const qint64 size = Archive.size();
    if (size < 22 || !Archive.seek(0))
        return false;
    const QByteArray head = Archive.read(22);
    if (head.size() != 22 || !head.startsWith("PK\x05\x06"))
        return false;
    // Bytes 4 to 19 hold the disk numbers, entry counts, directory size and directory offset; all
    // of them are zero in an archive without entries.
    for (int i = 4; i < 20; ++i)
        if (head[i] != '\0')
            return false;
    // The comment length is little-endian: the bytes 05 00 mean 5, so the device must hold at
    // least 27 bytes. Extra bytes behind the comment are accepted, which admits the 24-byte form.
    const int comment = static_cast<unsigned char>(head[20]) | (static_cast<unsigned char>(head[21]) << 8);
    return 22 + comment <= size;
}

TZipFailure Damaged(const QString& What)
{
    // Refused stays false for input or output that failed; Refused() below marks what a rule of
    // this code turned away.
    return {What, false};
}

TZipFailure Refused(const QString& What)
{
    return {What, true};
}

} // namespace

// ---------------------------------------------------------------------------

struct TZipReader::TState
{
    explicit TState(QIODevice& Archive) : Device(Archive), Functions(DeviceFunctions(Archive)) {}
    ~TState()
    {
        if (File)
            unzClose(File);
    }
    QIODevice& Device;
    zlib_filefunc64_def Functions;
    unzFile File = nullptr;
    // Positions and Infos run parallel to the reader's FEntries: the same index means the same
    // entry in all three, so they must grow together.
    std::vector<unz64_file_pos> Positions;
    std::vector<unz_file_info64> Infos;
};

TZipReader::TZipReader(QIODevice& Archive) : FState(std::make_unique<TState>(Archive)) {}

TZipReader::~TZipReader() = default;

bool TZipReader::Open(qint64 MaxUnpackedSize, TZipFailure& Failure)
{
    // An empty archive succeeds with File still null; GoTo then rejects any index, so no later
    // call reaches minizip.
    FEntries.clear();
    if (IsEmptyArchive(FState->Device))
        return true;
    FState->File = unzOpen2_64(kDevicePath, &FState->Functions);
    if (!FState->File) {
        Failure = Damaged(QStringLiteral("the file is not a ZIP archive or it is damaged"));
        return false;
    }
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(FState->File, &global) != UNZ_OK) {
        Failure = Damaged(QStringLiteral("the archive directory is damaged"));
        return false;
    }
    // This count is what the directory claims. The loop below checks again against the entries it
    // really finds.
    if (global.number_entry > ZPOS64_T(MaxEntries)) {
        Failure = Refused(QStringLiteral("the archive holds more than %1 entries").arg(MaxEntries));
        return false;
    }
    if (global.number_entry == 0)
        return true;

    qint64 total = 0;
    std::vector<char> name(kMaxNameBytes + 1);
    int status = unzGoToFirstFile(FState->File);
    while (status == UNZ_OK) {
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(FState->File, &info, name.data(), uLong(name.size()), nullptr, 0, nullptr,
                                    0) != UNZ_OK)
            break;
        // size_filename comes from the archive, so it is limited to what the name buffer can hold.
        const QByteArray raw(name.data(), int(std::min<uLong>(info.size_filename, kMaxNameBytes)));
        const QString decoded = DecodeName(raw, info.flag);
        TZipEntry entry;
        entry.Path = ZipArchive::SafeEntryPath(decoded);
        // One unacceptable name refuses the whole archive; the entry is not skipped.
        if (entry.Path.isEmpty()) {
            Failure = Refused(QStringLiteral("unsafe entry name \"%1\"").arg(decoded));
            return false;
        }
        // Asked of the decoded name, because SafeEntryPath has removed the trailing slash that
        // marks a folder.
        entry.IsFolder = decoded.endsWith(QLatin1Char('/')) || decoded.endsWith(QLatin1Char('\\'));
        entry.Encrypted = info.flag & kEncryptedFlag;
        // Comparing with the remaining room avoids an overflowing sum: with a limit of 100 and a
        // total of 70, an entry of 31 is refused because 31 > 30.
        if (info.uncompressed_size > ZPOS64_T(MaxUnpackedSize - total) ||
            info.compressed_size > ZPOS64_T(std::numeric_limits<qint64>::max())) {
            Failure = Refused(
                QStringLiteral("the unpacked contents would be larger than %1 bytes").arg(MaxUnpackedSize));
            return false;
        }
        entry.Size = qint64(info.uncompressed_size);
        entry.PackedSize = qint64(info.compressed_size);
        total += entry.Size;
        entry.Modified = DosDateTime(info.tmu_date);

        unz64_file_pos position{};
        if (unzGetFilePos64(FState->File, &position) != UNZ_OK)
            break;
        if (FEntries.size() >= size_t(MaxEntries)) {
            Failure = Refused(QStringLiteral("the archive holds more than %1 entries").arg(MaxEntries));
            return false;
        }
        FEntries.push_back(entry);
        FState->Positions.push_back(position);
        FState->Infos.push_back(info);
        status = unzGoToNextFile(FState->File);
    }
    // The breaks above leave status at UNZ_OK, so a walk cut short ends here as damage and not as
    // a shorter list.
    if (status != UNZ_END_OF_LIST_OF_FILE) {
        FEntries.clear();
        Failure = Damaged(QStringLiteral("the archive directory is damaged"));
        return false;
    }
    return true;
}

bool TZipReader::GoTo(int Index, TZipFailure& Failure)
{
    if (!FState->File || Index < 0 || size_t(Index) >= FEntries.size()) {
        Failure = Damaged(QStringLiteral("no such entry"));
        return false;
    }
    // Jumps to the position noted by Open, so entries can be read in any order without walking the
    // directory again.
    if (unzGoToFilePos64(FState->File, &FState->Positions[size_t(Index)]) != UNZ_OK) {
        Failure = Damaged(QStringLiteral("entry \"%1\" is damaged").arg(FEntries[size_t(Index)].Path));
        return false;
    }
    return true;
}

bool TZipReader::ReadEntry(int Index, QIODevice& Target, TZipFailure& Failure)
{
    if (!GoTo(Index, Failure))
        return false;
    const TZipEntry& entry = FEntries[size_t(Index)];
    if (entry.Encrypted) {
        Failure = Damaged(QStringLiteral("entry \"%1\" is encrypted").arg(entry.Path));
        return false;
    }
    if (unzOpenCurrentFile(FState->File) != UNZ_OK) {
        Failure = Damaged(
            QStringLiteral("entry \"%1\" cannot be unpacked (damaged or unknown method)").arg(entry.Path));
        return false;
    }
    // Sized by the entry, so that a small entry is read through a small buffer.
    std::vector<char> buffer(size_t(std::clamp<qint64>(entry.Size + 1, 1, 64 * 1024)));
    qint64 total = 0;
    QString problem;
    for (;;) {
        // Three outcomes: a negative value is an error, 0 the end of the entry, and a positive
        // value the number of unpacked bytes.
        const int n = unzReadCurrentFile(FState->File, buffer.data(), unsigned(buffer.size()));
        if (n < 0) {
            problem = QStringLiteral("entry \"%1\" is damaged");
            break;
        }
        if (n == 0)
            break;
        total += n;
        // Tested before writing, so the target never receives more than the declared size. For a
        // small entry the buffer has one byte to spare: with Size 10, a read of 11 would stop here
        // with nothing written.
        if (total > entry.Size) {
            problem = QStringLiteral("entry \"%1\" is longer than the archive says");
            break;
        }
        if (Target.write(buffer.data(), n) != n) {
            problem = QStringLiteral("entry \"%1\" cannot be written: ") + Target.errorString();
            break;
        }
    }
    // Runs after failures as well, since the entry must be closed before another is opened. The
    // first problem found wins; the result of closing counts only when reading went well.
    const int closed = unzCloseCurrentFile(FState->File);
    // minizip checks the checksum only when the declared size was reached, so a
    // short entry must be caught here.
    if (problem.isEmpty() && total != entry.Size)
        problem = QStringLiteral("entry \"%1\" ends early");
    if (problem.isEmpty() && closed == UNZ_CRCERROR)
        problem = QStringLiteral("entry \"%1\" fails its checksum");
    if (problem.isEmpty() && closed != UNZ_OK)
        problem = QStringLiteral("entry \"%1\" is damaged");
    if (!problem.isEmpty()) {
        // The texts above keep their %1 until here, where the entry's path is filled in.
        Failure = Damaged(problem.arg(entry.Path));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------

struct TZipWriter::TState
{
    explicit TState(QIODevice& Archive) : Functions(DeviceFunctions(Archive)) {}
    ~TState()
    {
        // Frees the minizip handle of a writer dropped before Close. This still writes to the
        // device, so the device must be alive, and the result is not reported.
        if (File)
            zipClose(File, nullptr);
    }
    zlib_filefunc64_def Functions;
    zipFile File = nullptr;
};

TZipWriter::TZipWriter(QIODevice& Archive) : FState(std::make_unique<TState>(Archive)) {}

TZipWriter::~TZipWriter() = default;

bool TZipWriter::Open(TZipFailure& Failure)
{
    // Starts a new archive; entries of an older one get in through CopyEntry.
    FState->File = zipOpen2_64(kDevicePath, APPEND_STATUS_CREATE, nullptr, &FState->Functions);
    if (!FState->File)
        Failure = Damaged(QStringLiteral("the archive cannot be started"));
    return FState->File != nullptr;
}

bool TZipWriter::AddFolder(const QString& Path, const QDateTime& Modified, TZipFailure& Failure)
{
    // The trailing slash is what makes a reader, including Open above, take the entry for a
    // folder.
    const QByteArray name = Path.toUtf8() + '/';
    const zip_fileinfo info = FileInfo(Modified, kDosFolderAttribute);
    // Evaluated from left to right: a writer that is not open never reaches minizip, and the entry
    // is closed only when it could be started. It is stored with method 0 and has no data.
    if (!FState->File ||
        zipOpenNewFileInZip4_64(FState->File, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0,
                                0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0,
                                kUtf8NameFlag, 0) != ZIP_OK ||
        zipCloseFileInZip(FState->File) != ZIP_OK) {
        Failure = Damaged(QStringLiteral("folder \"%1\" cannot be added").arg(Path));
        return false;
    }
    return true;
}

bool TZipWriter::AddFile(const QString& Path, QIODevice& Source, const QDateTime& Modified,
                         const QByteArray& Password, TZipFailure& Failure)
{
    auto fail = [&](const QString& Why) {
        Failure = Damaged(QStringLiteral("file \"%1\" cannot be added: ").arg(Path) + Why);
        return false;
    };
    if (!FState->File)
        return fail(QStringLiteral("the archive is not open"));
    const qint64 piece = ZipArchive::ReadPiece(Source);
    std::vector<char> input(static_cast<size_t>(piece));
    std::vector<char> output(static_cast<size_t>(piece));

    // The cipher header holds a byte of the checksum, so an encrypted entry needs
    // the checksum before its first byte is written.
    const uLong emptyCrc = crc32(0, nullptr, 0);
    uLong headerCrc = emptyCrc;
    std::optional<TTraditionalCipher> cipher;
    // With a password the source is read twice, first for the checksum and then for packing, so it
    // must be seekable and is packed from its beginning.
    if (!Password.isEmpty()) {
        for (;;) {
            const qint64 n = Source.read(input.data(), piece);
            if (n < 0)
                return fail(Source.errorString());
            if (n == 0)
                break;
            headerCrc = crc32(headerCrc, reinterpret_cast<const Bytef*>(input.data()), uInt(n));
        }
        if (!Source.seek(0))
            return fail(Source.errorString());
        cipher.emplace(Password);
    }

    // The entry is deflated and encrypted here and handed to minizip as stored
    // bytes: the traditional cipher of the system's minizip build is unusable on
    // 64-bit machines.
    const QByteArray name = Path.toUtf8();
    const zip_fileinfo info = FileInfo(Modified, 0);
    // ZIP64 must be chosen when the entry is started, before its packed size is known, so the
    // source's size decides; the switch lies 65536 bytes below 4 GiB.
    const int zip64 = Source.size() >= qint64(0xFFFF0000) ? 1 : 0;
    // The 1 after the compression level selects raw mode: minizip records the deflate method in
    // the header but passes the bytes on as they come.
    if (zipOpenNewFileInZip4_64(FState->File, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                Z_DEFLATED, Z_DEFAULT_COMPRESSION, 1, -MAX_WBITS, DEF_MEM_LEVEL,
                                Z_DEFAULT_STRATEGY, nullptr, 0, 0,
                                kUtf8NameFlag | (cipher ? kEncryptedFlag : 0), zip64) != ZIP_OK)
        return fail(QStringLiteral("the entry cannot be started"));
    // Encrypts in place, so the buffer no longer holds the packed data afterwards. An empty piece
    // counts as written, because deflate may produce no output for some input.
    auto write = [&](char* Data, qint64 Size) {
        if (cipher)
            cipher->Encrypt(Data, Size);
        return Size == 0 || zipWriteInFileInZip(FState->File, Data, unsigned(Size)) == ZIP_OK;
    };
    if (cipher) {
        char header[12];
        RAND_bytes(reinterpret_cast<unsigned char*>(header), 10);
        // The checksum's two top bytes end the header: 0xAABBCCDD gives 0xBB here and 0xAA next.
        // Readers decrypt these 12 bytes first and compare the end to detect a wrong password, so
        // the header must pass through the cipher before any data.
        header[10] = char((headerCrc >> 16) & 0xFF);
        header[11] = char((headerCrc >> 24) & 0xFF);
        if (!write(header, sizeof header))
            return fail(QStringLiteral("the archive cannot be written"));
    }

    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        return fail(QStringLiteral("zlib cannot start"));
    // Created after deflateInit2 has succeeded; from here on each return releases zlib's memory,
    // while the z_stream itself stays on the stack.
    std::unique_ptr<z_stream, DeflateEnd> guard(&z);
    uLong crc = emptyCrc;
    qint64 total = 0;
    for (int flush = Z_NO_FLUSH; flush != Z_FINISH;) {
        const qint64 n = Source.read(input.data(), piece);
        if (n < 0)
            return fail(Source.errorString());
        // The empty read triggers the finishing round. A source of one and a half pieces takes
        // three rounds: a full piece, the half, then none with Z_FINISH.
        flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
        // Taken over the plain bytes, since a reader checks the checksum after unpacking.
        crc = crc32(crc, reinterpret_cast<const Bytef*>(input.data()), uInt(n));
        total += n;
        z.next_in = reinterpret_cast<Bytef*>(input.data());
        z.avail_in = uInt(n);
        // A completely filled output buffer means that deflate may hold more, so it is called
        // again until room is left over.
        do {
            z.next_out = reinterpret_cast<Bytef*>(output.data());
            z.avail_out = uInt(piece);
            if (deflate(&z, flush) == Z_STREAM_ERROR || !write(output.data(), piece - z.avail_out))
                return fail(QStringLiteral("the archive cannot be written"));
        } while (z.avail_out == 0);
    }
    // The header already carries the first pass's checksum. If the second pass read other content
    // the two would disagree, so the entry is given up.
    if (cipher && crc != headerCrc)
        return fail(QStringLiteral("the file changed while it was packed"));
    // In raw mode minizip has seen packed bytes only, so the plain size and the checksum must be
    // supplied here.
    if (zipCloseFileInZipRaw64(FState->File, ZPOS64_T(total), crc) != ZIP_OK)
        return fail(QStringLiteral("the archive cannot be written"));
    return true;
}

bool TZipWriter::Close(TZipFailure& Failure)
{
    zipFile file = FState->File;
    // Cleared before zipClose, which releases the handle even when it fails; otherwise the
    // destructor would close it a second time.
    FState->File = nullptr;
    if (!file || zipClose(file, nullptr) != ZIP_OK) {
        Failure = Damaged(QStringLiteral("the archive cannot be finished"));
        return false;
    }
    return true;
}

bool TZipReader::CopyEntry(int Index, TZipWriter& Writer, TZipFailure& Failure)
{
    if (!GoTo(Index, Failure))
        return false;
    const TZipEntry& entry = FEntries[size_t(Index)];
    const unz_file_info64& info = FState->Infos[size_t(Index)];
    auto fail = [&](const char* Why) {
        Failure =
            Damaged(QStringLiteral("entry \"%1\" cannot be copied: %2").arg(entry.Path, QLatin1String(Why)));
        return false;
    };
    int method = 0, level = 0;
    // The final 1 asks for the bytes as stored and reports their method and level. Nothing is
    // unpacked or decrypted, so encrypted entries can be copied without their password.
    if (unzOpenCurrentFile2(FState->File, &method, &level, 1) != UNZ_OK)
        return fail("damaged");
    zip_fileinfo target{};
    // Passing on the packed DOS date keeps the time exactly, without a trip through QDateTime.
    target.dosDate = info.dosDate;
    target.internal_fa = info.internal_fa;
    target.external_fa = info.external_fa;
    // Puts back the slash that SafeEntryPath removed. The name is written as UTF-8 whatever its
    // old encoding was, hence the UTF-8 flag below.
    const QByteArray name = entry.Path.toUtf8() + (entry.IsFolder ? "/" : "");
    // 0xFFFFFFFF itself counts as too large, because the 32-bit size fields use it to point to the
    // ZIP64 record.
    const int zip64 = info.uncompressed_size >= 0xFFFFFFFFu || info.compressed_size >= 0xFFFFFFFFu ? 1 : 0;
    if (!Writer.FState->File ||
        zipOpenNewFileInZip4_64(Writer.FState->File, name.constData(), &target, nullptr, 0, nullptr, 0,
                                nullptr, method, level, 1, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                nullptr, 0, 0, (info.flag & kEncryptedFlag) | kUtf8NameFlag,
                                zip64) != ZIP_OK) {
        unzCloseCurrentFile(FState->File);
        return fail("the archive cannot be written");
    }
    std::vector<char> buffer(64 * 1024);
    bool ok = true;
    for (;;) {
        const int n = unzReadCurrentFile(FState->File, buffer.data(), unsigned(buffer.size()));
        if (n == 0)
            break;
        if (n < 0 || zipWriteInFileInZip(Writer.FState->File, buffer.data(), unsigned(n)) != ZIP_OK) {
            ok = false;
            break;
        }
    }
    unzCloseCurrentFile(FState->File);
    // The close stands before !ok so that the entry in the new archive is closed even after a
    // failed copy. Size and checksum come from the old directory, as the data was never unpacked.
    if (zipCloseFileInZipRaw64(Writer.FState->File, info.uncompressed_size, info.crc) != ZIP_OK || !ok)
        return fail("damaged or not writable");
    return true;
}

// ---------------------------------------------------------------------------

namespace ZipArchive {
namespace {

// Whether writing RelativePath below Root would pass through a symbolic link
// that already exists there (and so could land outside Root).
bool LinkOnTheWay(const QString& Root, const QString& RelativePath)
{
    QString path = Root;
    for (const QString& part : RelativePath.split(QLatin1Char('/'))) {
        // Grows the path part by part: "a/b.txt" tests Root/a and then Root/a/b.txt. Root itself
        // may be a link.
        path += QLatin1Char('/') + part;
        if (QFileInfo(path).isSymLink())
            return true;
    }
    return false;
}

void SetModified(const QString& Path, const QDateTime& Modified)
{
    if (!Modified.isValid())
        return;
    // A time that cannot be set is ignored: the contents are already in place, and extraction does
    // not fail over it.
    QFile file(Path);
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(Modified, QFileDevice::FileModificationTime);
}

struct TItem
{
    QString Path; // entry name
    QString File; // where it lies now
    bool IsFolder = false;
    QDateTime Modified;
};

std::vector<TItem> CollectItems(const QString& Folder, const QString& ZipFile, const TPackOptions& Options)
{
    const QDir::Filters filters = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
    const QDir root(Folder);
    // Compared with each file found, so that an archive lying inside the folder is not packed into
    // itself.
    const QString archive = QFileInfo(ZipFile).absoluteFilePath();
    std::vector<TItem> items;
    auto add = [&](const QFileInfo& info) {
        // Links are left out: following them could pack files from outside the
        // folder or loop forever.
        if (info.isSymLink() || info.absoluteFilePath() == archive)
            return;
        if (info.isDir() && !Options.Recursive)
            return;
        const QString path =
            Options.Recursive ? root.relativeFilePath(info.absoluteFilePath()) : info.fileName();
        items.push_back({path, info.absoluteFilePath(), info.isDir(), info.lastModified()});
    };
    // The filter sees the names at the top level only; below a matching folder everything but
    // links and the archive itself is taken.
    for (const QFileInfo& top : root.entryInfoList(filters, QDir::Name)) {
        if (!MatchesFilter(top.fileName(), Options.Filter))
            continue;
        add(top);
        if (!Options.Recursive || !top.isDir() || top.isSymLink())
            continue;
        // Subdirectories alone does not enter linked folders; that would need FollowSymlinks.
        QDirIterator it(top.absoluteFilePath(), filters, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            add(it.fileInfo());
        }
    }
    // A folder's path is a prefix of its contents' paths, so sorting puts "a" before "a/b" and
    // folders ahead of what they hold.
    std::sort(items.begin(), items.end(), [](const TItem& a, const TItem& b) { return a.Path < b.Path; });
    return items;
}

} // namespace

void Report(const char* Operation, const QString& File, const TZipFailure& Failure)
{
    const QString where = File.isEmpty() ? QString() : File + QStringLiteral(": ");
    // Builds lines such as "Pack... x.zip: the folder does not exist". Refusals are logged as
    // errors, other failures as exceptions.
    ProtocolManager->SendToMainThread(Failure.Refused ? ptError : ptException, QString::fromUtf8(Operation) +
                                                                                   QStringLiteral("... ") +
                                                                                   where + Failure.Text);
}

qint64 ReadPiece(const QIODevice& Source)
{
    if (Source.isSequential())
        return kPiece;
    // The lower limit matters for an empty source: a piece of 0 would give deflate no output room,
    // avail_out would stay 0 and AddFile's inner loop would not end.
    return std::clamp<qint64>(Source.size() - Source.pos(), 256, kPiece);
}

QString SafeEntryPath(const QString& Name)
{
    QString name = Name;
    // Done before the checks so that "..\x" is caught like "../x". An accepted "a\b\" comes out as
    // "a/b".
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Removes a single slash; "a//" keeps one and is rejected below for its empty last part.
    if (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')))
        return {};
    for (QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return {};
    const QStringList parts = name.split(QLatin1Char('/'));
    for (const QString& part : parts)
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return {};
    // "C:", "C:x": a drive of the system that wrote the archive.
    if (parts.first().size() >= 2 && parts.first().at(1) == QLatin1Char(':'))
        return {};
    return parts.join(QLatin1Char('/'));
}

bool MatchesFilter(const QString& Name, const QString& Filter)
{
    const QStringList masks = Filter.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (masks.isEmpty())
        return true;
    // Masks are tested against the first path part, matching the top-level test in CollectItems:
    // "docs/a.txt" is judged by "docs".
    const QString top = Name.section(QLatin1Char('/'), 0, 0);
    for (const QString& mask : masks)
        if (StrMasks::MatchesMask(mask.trimmed(), top))
            return true;
    return false;
}

bool ExtractAll(QIODevice& Archive, const QString& TargetFolder, const QString& Filter,
                qint64 MaxUnpackedSize, TZipFailure& Failure)
{
    const QString root = QDir::cleanPath(QDir(TargetFolder).absolutePath());
    if (!QFileInfo(root).isDir()) {
        Failure = Refused(QStringLiteral("the target folder does not exist"));
        return false;
    }
    TZipReader reader(Archive);
    if (!reader.Open(MaxUnpackedSize, Failure))
        return false;

    // Everything is checked before the first byte is written.
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    // Pairs an entry's index with its target path. An early return while this list is being filled
    // leaves the folder untouched.
    std::vector<std::pair<int, QString>> jobs;
    for (int i = 0; i < int(reader.Entries().size()); ++i) {
        const TZipEntry& entry = reader.Entries()[size_t(i)];
        if (!MatchesFilter(entry.Path, Filter))
            continue;
        const QString target = QDir::cleanPath(prefix + entry.Path);
        // The prefix ends in a slash, so for the folder "/data/out" a target such as
        // "/data/outer/x" does not count as inside.
        if (!target.startsWith(prefix) || LinkOnTheWay(root, entry.Path)) {
            Failure = Refused(
                QStringLiteral("entry \"%1\" would be written outside the target folder").arg(entry.Path));
            return false;
        }
        // An encrypted folder entry is let through, since its data is never read.
        if (entry.Encrypted && !entry.IsFolder) {
            Failure = Damaged(QStringLiteral("entry \"%1\" is encrypted").arg(entry.Path));
            return false;
        }
        jobs.emplace_back(i, target);
    }

    for (const auto& [index, target] : jobs) {
        const TZipEntry& entry = reader.Entries()[size_t(index)];
        QString error;
        // Creates the parent folders for files as well, because an archive need not list its
        // folders or may list them later.
        const QString folder = entry.IsFolder ? target : QFileInfo(target).absolutePath();
        if (!FileSystem::MakePath(folder, &error)) {
            Failure = Damaged(error);
            return false;
        }
        if (entry.IsFolder)
            continue;
        FileSystem::TAtomicFile file(target);
        if (!file.Open()) {
            Failure = Damaged(file.ErrorText());
            return false;
        }
        if (!reader.ReadEntry(index, file.Device(), Failure))
            return false;
        // Reached only after ReadEntry has checked length and checksum, so a damaged entry is
        // never committed. Files committed for earlier jobs stay when a later one fails.
        if (!file.Commit()) {
            Failure = Damaged(file.ErrorText());
            return false;
        }
        // Works on the target path, so it has to follow Commit.
        SetModified(target, entry.Modified);
    }
    return true;
}

bool PackFolder(const QString& ZipFile, const QString& Folder, const TPackOptions& Options,
                TZipFailure& Failure)
{
    if (!QFileInfo(Folder).isDir()) {
        Failure = Refused(QStringLiteral("the folder does not exist"));
        return false;
    }
    const std::vector<TItem> items = CollectItems(Folder, ZipFile, Options);
    // Does not return at once: the existing archive is still opened below, so a damaged one is
    // reported even when there is nothing to add.
    const bool nothingToAdd = items.empty() && Options.KeepExisting && QFileInfo::exists(ZipFile);

    QFile oldFile(ZipFile);
    // Declared after oldFile and so destroyed before it, as the reader keeps a reference to that
    // device.
    std::unique_ptr<TZipReader> old;
    if (Options.KeepExisting && oldFile.exists()) {
        if (!oldFile.open(QIODevice::ReadOnly)) {
            Failure = Damaged(QStringLiteral("the archive cannot be read: ") + oldFile.errorString());
            return false;
        }
        old = std::make_unique<TZipReader>(oldFile);
        // Existing entries are copied as stored, never unpacked: no size limit.
        if (!old->Open(std::numeric_limits<qint64>::max(), Failure))
            return false;
    }
    if (nothingToAdd)
        return true;

    FileSystem::TAtomicFile file(ZipFile);
    if (!file.Open()) {
        Failure = Damaged(file.ErrorText());
        return false;
    }
    // Declared after file, so on an early return the writer's destructor still finds the device it
    // writes to.
    TZipWriter writer(file.Device());
    if (!writer.Open(Failure))
        return false;
    if (old) {
        // An old entry whose path matches a new item exactly gives way to it; the others are
        // copied first, ahead of the new items.
        QSet<QString> replaced;
        for (const TItem& item : items)
            replaced.insert(item.Path);
        for (int i = 0; i < int(old->Entries().size()); ++i)
            if (!replaced.contains(old->Entries()[size_t(i)].Path) && !old->CopyEntry(i, writer, Failure))
                return false;
    }
    for (const TItem& item : items) {
        if (item.IsFolder) {
            if (!writer.AddFolder(item.Path, item.Modified, Failure))
                return false;
            continue;
        }
        QFile source(item.File);
        if (!source.open(QIODevice::ReadOnly)) {
            Failure =
                Damaged(QStringLiteral("\"%1\" cannot be read: %2").arg(item.File, source.errorString()));
            return false;
        }
        if (!writer.AddFile(item.Path, source, item.Modified, Options.Password, Failure))
            return false;
    }
    // Writes the archive's directory, without which no reader finds the entries, so it must
    // succeed before Commit.
    if (!writer.Close(Failure))
        return false;
    if (!file.Commit()) {
        Failure = Damaged(file.ErrorText());
        return false;
    }
    return true;
}

} // namespace ZipArchive
