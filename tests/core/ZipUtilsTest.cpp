/*
 * Tests the ZIP, zlib and gzip helpers of TZipManager: what they unpack, what they refuse and what
 * they write to the protocol. Results are checked with helpers that use zlib, minizip or a small
 * decryption routine directly, so a mistake made alike in packing and unpacking would still show.
 * For encrypted archives the path is to fetch the stored bytes, decrypt them, drop the 12-byte
 * cipher header and inflate the rest. The decryption itself is first proved on bytes from another
 * tool.
 */
#include "core/ZipUtils.h"

#include "tests/support/FileTreeSupport.h"
#include "tests/support/ProtocolCapture.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unzip.h>
#include <zlib.h>

using TestSupport::FolderTree;
using TestSupport::ReadFile;
using TestSupport::WriteFile;

namespace {

QByteArray Gzip(const QByteArray& data)
{
    z_stream z{};
    // 15 is the largest window, and the added 16 asks zlib for a gzip header and trailer in place
    // of its own.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst case, so a single deflate call with Z_FINISH is enough to
    // complete the stream.
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size())) + 64), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

QByteArray Compress(const QByteArray& data)
{
    QBuffer in;
    in.setData(data);
    in.open(QIODevice::ReadOnly);
    in.seek(data.size() / 2); // the whole stream counts, wherever it stands
    const auto out = TZipManager::ZipStream(in);
    // A failed packing becomes an empty array. Even empty input packs to a few bytes, so the two
    // can be told apart.
    return out ? out->data() : QByteArray();
}

std::unique_ptr<QBuffer> Decompress(const QByteArray& data,
                                    qint64 maxSize = TZipManager::DefaultMaxUnpackedSize)
{
    QBuffer in;
    in.setData(data);
    in.open(QIODevice::ReadOnly);
    return TZipManager::UnZipStream(in, maxSize);
}

// An independent reading of the traditional PKWARE cipher, checked below
// against an archive that another ZIP tool encrypted.
QByteArray TraditionalDecrypt(const QByteArray& password, const QByteArray& data)
{
    // The start values the cipher prescribes, 0x12345678, 0x23456789 and 0x34567890 in hex.
    quint32 keys[3] = {305419896u, 591751049u, 878082192u};
    const z_crc_t* table = get_crc_table();
    // One bare CRC step from the table. zlib's crc32() also inverts the value before and after,
    // which the cipher does not do.
    auto crc = [&](quint32 value, quint8 byte) {
        return quint32(table[(value ^ byte) & 0xFF]) ^ (value >> 8);
    };
    // The order matters: the second key uses the first one as just updated, and the third uses the
    // top byte of the new second key.
    auto update = [&](quint8 byte) {
        keys[0] = crc(keys[0], byte);
        keys[1] = (keys[1] + (keys[0] & 0xFF)) * 134775813u + 1u;
        keys[2] = crc(keys[2], quint8(keys[1] >> 24));
    };
    for (char c : password)
        update(quint8(c));
    QByteArray plain;
    for (char c : data) {
        // At most 16 bits wide, so the product below stays within 32 bits.
        const quint32 t = (keys[2] & 0xFFFF) | 2;
        const quint8 p = quint8(c) ^ quint8((t * (t ^ 1)) >> 8);
        // The keys advance by the plain byte, so a byte must be decrypted before the update. One
        // wrong byte spoils those after it.
        update(p);
        plain.append(char(p));
    }
    return plain;
}

QByteArray RawInflate(const QByteArray& data)
{
    z_stream z{};
    // Negative window bits mean bare deflate data without header or checksum, as ZIP entries hold
    // it.
    inflateInit2(&z, -MAX_WBITS);
    // Room for 1 MiB. Larger content would not reach the end of the stream and would count as
    // damaged.
    QByteArray out(1 << 20, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int code = inflate(&z, Z_FINISH);
    out.resize(code == Z_STREAM_END ? qsizetype(z.total_out) : 0);
    inflateEnd(&z);
    // The marker keeps a failure apart from content that is really empty.
    return code == Z_STREAM_END ? out : QByteArray("<damaged>");
}

struct StoredEntry
{
    QByteArray data; // as stored: cipher header and deflated bytes
    bool encrypted = false;
    quint32 crc = 0;
};

// The entries of an archive as minizip itself lists them, without unpacking.
QMap<QString, StoredEntry> StoredEntries(const QString& zipFile)
{
    QMap<QString, StoredEntry> entries;
    unzFile zip = unzOpen64(QFile::encodeName(zipFile).constData());
    EXPECT_NE(zip, nullptr);
    if (!zip)
        return entries;
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        char name[256];
        unz_file_info64 info{};
        unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        StoredEntry entry;
        // Bit 0 of the entry's flags marks it as encrypted.
        entry.encrypted = info.flag & 1;
        entry.crc = quint32(info.crc);
        entry.data.resize(qsizetype(info.compressed_size));
        int method = 0, level = 0;
        // The final 1 opens the entry raw: reading then gives the stored bytes, still deflated and
        // encrypted, and needs no password. That is why the buffer has the compressed size.
        EXPECT_EQ(unzOpenCurrentFile2(zip, &method, &level, 1), UNZ_OK);
        EXPECT_EQ(method, Z_DEFLATED);
        EXPECT_EQ(unzReadCurrentFile(zip, entry.data.data(), unsigned(entry.data.size())), entry.data.size());
        unzCloseCurrentFile(zip);
        entries.insert(QString::fromUtf8(name), entry);
    }
    unzClose(zip);
    return entries;
}

class ZipUtilsTest : public ::testing::Test
{
protected:
    QString Path(const QString& relative) const { return FTemp.filePath(relative); }

    QTemporaryDir FTemp;
    TProtocolCapture FProtocol;
};

} // namespace

TEST_F(ZipUtilsTest, UnZipUnpacksNextToTheArchive)
{
    ASSERT_TRUE(WriteFile(Path("source/a.txt"), "a"));
    ASSERT_TRUE(WriteFile(Path("source/sub/b.txt"), "b"));
    ASSERT_TRUE(QDir().mkpath(Path("drop")));
    ASSERT_TRUE(TZipManager::CreateZipFileDeflate(Path("drop/x.zip"), Path("source")));
    ASSERT_TRUE(TZipManager::UnZip(Path("drop/x.zip")));
    // The source tree plus the archive itself, which must still be there unchanged after
    // unpacking.
    auto expected = FolderTree(Path("source"));
    expected.insert("x.zip", ReadFile(Path("drop/x.zip")));
    EXPECT_EQ(FolderTree(Path("drop")), expected);

    // A missing archive only returns false, while one over the bound is also reported as an error.
    // The two files hold one byte each, 2 in all against a bound of 1.
    EXPECT_FALSE(TZipManager::UnZip(Path("drop/missing.zip")));
    EXPECT_TRUE(FProtocol.Entries().empty());
    EXPECT_FALSE(TZipManager::UnZip(Path("drop/x.zip"), 1)); // over the bound
    ASSERT_EQ(FProtocol.Texts(ptError).size(), 1);
    EXPECT_TRUE(FProtocol.Texts(ptError)[0].startsWith("TZipManager.UnZip... " + Path("drop/x.zip") + ": "));
}

TEST_F(ZipUtilsTest, StreamsRoundTrip)
{
    QByteArray random(1024 * 1024 + 5, Qt::Uninitialized);
    // A fixed seed, so a failure comes back with the same bytes.
    QRandomGenerator generator(1125);
    for (char& c : random)
        c = char(generator.bounded(256));
    // Nothing, one byte, data that shrinks to almost nothing, and data that hardly shrinks and has
    // an odd length, so that it does not end on a round block size.
    const QByteArray payloads[] = {QByteArray(), QByteArray("a"), QByteArray(3 * 1024 * 1024, 'z'), random};
    for (const QByteArray& payload : payloads) {
        const QByteArray packed = Compress(payload);
        ASSERT_FALSE(packed.isEmpty());
        EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x78); // zlib header
        const auto unpacked = Decompress(packed);
        ASSERT_TRUE(unpacked);
        // The buffer comes back at its start, so a caller can read it at once.
        EXPECT_EQ(unpacked->pos(), 0);
        EXPECT_TRUE(unpacked->data() == payload) << payload.size();
    }
}

// A small stream is unpacked into a buffer of about its own size: streams come
// in by the thousand, and a large block each would make them cost by the block.
TEST_F(ZipUtilsTest, UnZipStreamAllocatesInProportionToTheData)
{
    QByteArray random(300'000, Qt::Uninitialized);
    QRandomGenerator generator(26);
    for (char& c : random)
        c = char(generator.bounded(256));
    const QByteArray payloads[] = {QByteArray("a"), QByteArray(1000, 'x'), random.left(5000), random};
    for (const QByteArray& payload : payloads) {
        const QByteArray packed = Compress(payload);
        const auto unpacked = Decompress(packed);
        ASSERT_TRUE(unpacked);
        EXPECT_TRUE(unpacked->data() == payload);
        // The limit grows with the data: "a" packs to 9 bytes, which allows 4 * (9 + 1) + 4096 =
        // 4136 bytes. A fixed block of, say, 64 KiB would fail here.
        EXPECT_LE(unpacked->data().capacity(), 4 * (packed.size() + payload.size()) + 4096) << payload.size();
    }
}

TEST_F(ZipUtilsTest, UnZipStreamRefusesDamagedData)
{
    // Unpacks to 100,000 + 3 = 100,003 bytes, the number that the bounds below are set around.
    const QByteArray packed = Compress(QByteArray(100'000, 'x') + "end");
    QByteArray flipped = packed;
    flipped[packed.size() / 2] = char(flipped[packed.size() / 2] ^ 0x10);
    struct Case
    {
        const char* name;
        QByteArray data;
        qint64 maxSize;
        TProtocolType type;
    };
    const qint64 bound = TZipManager::DefaultMaxUnpackedSize;
    // A zlib stream ends with a checksum of 4 bytes. The first case cuts off just that, so the
    // content is complete but cannot be verified, and must still be refused.
    const Case cases[] = {
        {"cut short", packed.left(packed.size() - 4), bound, ptException},
        {"damaged", flipped, bound, ptException},
        {"not zlib", "plain text, not packed", bound, ptException},
        {"empty", QByteArray(), bound, ptException},
        {"unpacks past the bound", packed, 100'002, ptError},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so that the count of one message below is that case's own.
        FProtocol.Clear();
        EXPECT_EQ(Decompress(c.data, c.maxSize), nullptr) << c.name;
        ASSERT_EQ(FProtocol.Texts(c.type).size(), 1) << c.name;
        EXPECT_TRUE(FProtocol.Texts(c.type)[0].startsWith("TZipManager.UnZipStream... ")) << c.name;
    }
    // The same stream passes when the bound equals its size exactly.
    EXPECT_NE(Decompress(packed, 100'003), nullptr);
}

TEST_F(ZipUtilsTest, UnGZipWritesTheBytesAsTheyAre)
{
    // Two members in a row, as gzip writes appended data; binary content and every
    // line end style must come out unchanged.
    const QByteArray binary("\x00\xff\r\x1a\n\x80", 6);
    // The members hold 5, 3 and 6 bytes. The binary one starts with a zero byte, which is why its
    // length is given explicitly.
    ASSERT_TRUE(WriteFile(Path("in.gz"), Gzip("a\nb\r\n") + Gzip("c\rd") + Gzip(binary)));
    ASSERT_TRUE(TZipManager::UnGZip(Path("in.gz"), Path("out.txt")));
    EXPECT_EQ(ReadFile(Path("out.txt")), QByteArray("a\nb\r\nc\rd") + binary);

    const QByteArray whole = Gzip(QByteArray(5000, 'x'));
    // A gzip member ends with 8 bytes of checksum and length. Cutting 6 leaves the content whole
    // but the trailer incomplete.
    ASSERT_TRUE(WriteFile(Path("cut.gz"), whole.left(whole.size() - 6)));
    EXPECT_FALSE(TZipManager::UnGZip(Path("cut.gz"), Path("cut.txt")));
    // A failed run must not leave a partial file that could pass for a result.
    EXPECT_FALSE(QFile::exists(Path("cut.txt")));
    EXPECT_FALSE(TZipManager::UnGZip(Path("missing.gz"), Path("missing.txt")));
    // The first member alone unpacks to exactly 5 bytes, so the bound has to count over all
    // members together.
    EXPECT_FALSE(TZipManager::UnGZip(Path("in.gz"), Path("bound.txt"), 5));
    EXPECT_FALSE(QFile::exists(Path("bound.txt")));
}

TEST(ZipUtils, TestDecryptorReadsAnotherToolsArchive)
{
    // The stored bytes of "a.txt" ("Befund A" CR LF) that Info-ZIP wrote with the
    // password "Geheim": 12 bytes of cipher header, then the file stored as is.
    const QByteArray stored = QByteArray::fromHex("1141a84bd253e89f1be2f2ee21a78d51ca44dfe08ba0");
    // The header is decrypted too and dropped only afterwards, because its bytes also advance the
    // keys.
    EXPECT_EQ(TraditionalDecrypt("Geheim", stored).mid(12), "Befund A\r\n");
}

TEST_F(ZipUtilsTest, ForgeArchiveHoldsTheFolderFilesEncrypted)
{
    ASSERT_TRUE(WriteFile(Path("source/a.txt"), "Befund A"));
    ASSERT_TRUE(WriteFile(Path("source/b.pdf"), QByteArray(100'000, 'b')));
    // Only files directly in the folder go into this kind of archive.
    ASSERT_TRUE(WriteFile(Path("source/sub/c.txt"), "not taken"));
    ASSERT_TRUE(WriteFile(Path("forge.zip"), "an old file that is replaced"));

    // The password counts in the system code page: the euro sign is byte 0x80.
    ASSERT_TRUE(TZipManager::CreateZipFileForge(Path("forge.zip"), Path("source"),
                                                QString::fromUtf8("Geheim\xE2\x82\xAC")));
    const auto entries = StoredEntries(Path("forge.zip"));
    ASSERT_EQ(entries.keys(), (QStringList{"a.txt", "b.pdf"}));
    const QMap<QString, QByteArray> expected{{"a.txt", "Befund A"}, {"b.pdf", QByteArray(100'000, 'b')}};
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        EXPECT_TRUE(it->encrypted) << qPrintable(it.key());
        // The password as the bytes it must have been encrypted with, the euro sign being the
        // single byte 0x80.
        const QByteArray plain = TraditionalDecrypt("Geheim\x80", it->data);
        // The last header byte is the checksum's top byte: how readers test the password.
        EXPECT_EQ(quint8(plain[11]), quint8(it->crc >> 24)) << qPrintable(it.key());
        EXPECT_EQ(RawInflate(plain.mid(12)), expected.value(it.key())) << qPrintable(it.key());
        // A "?" is what a lossy conversion would make of the euro sign. That password must not
        // open the entry.
        EXPECT_NE(RawInflate(TraditionalDecrypt("Geheim?", it->data).mid(12)), expected.value(it.key()));
    }
    // Our own unpacker has no password and must not hand out cipher bytes.
    EXPECT_FALSE(TZipManager::UnZip(Path("forge.zip")));
    // UnZip writes next to the archive, so a leaked file would appear here.
    EXPECT_FALSE(QFile::exists(Path("a.txt")));

    // With no password given, the entries have no cipher header and inflate directly.
    ASSERT_TRUE(TZipManager::CreateZipFileForge(Path("plain.zip"), Path("source"), QString()));
    const auto plain = StoredEntries(Path("plain.zip"));
    ASSERT_EQ(plain.size(), 2);
    EXPECT_FALSE(plain.first().encrypted);
    EXPECT_EQ(RawInflate(plain.value("a.txt").data), "Befund A");
}
