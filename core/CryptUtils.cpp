/*
 * Encrypts and decrypts through OpenSSL: DES-CBC on whole streams, and AES-128-CBC on strings
 * whose cipher text is carried as Base64. In both formats a random IV stands before the cipher
 * text, and decryption takes it from there. RunCipher does a job in one go, while
 * TAES128Encryption and TAES128Decryption work in slices and keep the cipher context and leftover
 * bytes in a TState between calls. Their callers repeat Step until it returns a value and then
 * fetch the output with TakeResult; DecryptAES128String is such a loop.
 */
#include "core/CryptUtils.h"

#include "core/ProtocolUtils.h"

#include <QBuffer>
#include <QFileDevice>
#include <algorithm>
#include <memory>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

namespace CryptUtils {
namespace {

constexpr int kAesBlock = 16;
constexpr int kDesBlock = 8;
// EVP takes int lengths; bigger inputs go through in pieces of this size.
constexpr qsizetype kPiece = 1048576;

struct CipherCtxFree
{
    void operator()(EVP_CIPHER_CTX* Ctx) const { EVP_CIPHER_CTX_free(Ctx); }
};

// DES lives only in OpenSSL's legacy provider. It is loaded into a library
// context of its own, so the default context that TLS uses stays as it is.
class TLegacyCiphers
{
public:
    // Each step runs only if the one before it succeeded. Any failure leaves FDes null, which
    // callers of DesCipher take as "DES is not available".
    TLegacyCiphers()
    {
        FContext = OSSL_LIB_CTX_new();
        if (FContext)
            FLegacy = OSSL_PROVIDER_load(FContext, "legacy");
        if (FLegacy)
            FDes = EVP_CIPHER_fetch(FContext, "DES-CBC", nullptr);
    }
    // Released in the reverse order of creation: the cipher comes from the provider, and the
    // provider lives in the context. The OpenSSL free functions accept null, but the unload is
    // guarded.
    ~TLegacyCiphers()
    {
        EVP_CIPHER_free(FDes);
        if (FLegacy)
            OSSL_PROVIDER_unload(FLegacy);
        OSSL_LIB_CTX_free(FContext);
    }
    TLegacyCiphers(const TLegacyCiphers&) = delete;
    TLegacyCiphers& operator=(const TLegacyCiphers&) = delete;

    const EVP_CIPHER* Des() const { return FDes; }

private:
    OSSL_LIB_CTX* FContext = nullptr;
    OSSL_PROVIDER* FLegacy = nullptr;
    EVP_CIPHER* FDes = nullptr;
};

const EVP_CIPHER* DesCipher()
{
    // Built on the first call and kept until the program ends. It owns the returned cipher, so
    // callers must not free that.
    static const TLegacyCiphers ciphers;
    return ciphers.Des();
}

// Runs Data through the cipher; false when the final block does not check out
// (wrong key or damaged data on decryption).
bool RunCipher(const EVP_CIPHER* Cipher, const QByteArray& Key, const QByteArray& IV, bool Encrypt,
               const char* Data, qsizetype Size, QByteArray& Out)
{
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx ||
        EVP_CipherInit_ex(ctx.get(), Cipher, nullptr, reinterpret_cast<const unsigned char*>(Key.constData()),
                          reinterpret_cast<const unsigned char*>(IV.constData()), Encrypt ? 1 : 0) != 1)
        return false;
    const qsizetype block = EVP_CIPHER_get_block_size(Cipher);
    const qsizetype start = Out.size();
    // Out may already hold an IV, so the output is appended with room for padding, and the pointer
    // is taken only after the resize, which can move the buffer. For 20 bytes of AES input behind
    // a 16-byte IV, the size is first 16 + 20 + 32 = 68 and finally 16 + 32 = 48. On failure Out
    // keeps the larger size, so the caller has to discard it.
    Out.resize(start + Size + 2 * block);
    auto* out = reinterpret_cast<unsigned char*>(Out.data()) + start;
    const auto* in = reinterpret_cast<const unsigned char*>(Data);
    qsizetype written = 0;
    for (qsizetype done = 0; done < Size;) {
        const int piece = int(std::min(kPiece, Size - done));
        int length = 0;
        if (EVP_CipherUpdate(ctx.get(), out + written, &length, in + done, piece) != 1)
            return false;
        written += length;
        done += piece;
    }
    int length = 0;
    // On encryption this writes the padded last block; on decryption it checks the padding and
    // removes it.
    if (EVP_CipherFinal_ex(ctx.get(), out + written, &length) != 1)
        return false;
    Out.resize(start + written + length);
    return true;
}

QByteArray AesKey(const QByteArray& KeyText)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(KeyText.constData(), size_t(KeyText.size()), digest, &length, EVP_sha256(), nullptr);
    // SHA-256 gives 32 bytes, of which the first 16 form the AES-128 key, so a key text of any
    // length fits.
    return QByteArray(reinterpret_cast<const char*>(digest), kAesBlock);
}

// The key text is an 8-bit text of a single-byte code page, so cutting or filling
// it by characters is the same as by bytes.
QByteArray DesKey(const QByteArray& KeyText)
{
    // "ABC" becomes "ABC" followed by five spaces; of a longer text the first 8 bytes count.
    QByteArray key = KeyText.left(kDesBlock);
    key.append(QByteArray(kDesBlock - key.size(), ' '));
    return key;
}

bool RandomIV(int Size, QByteArray& IV)
{
    IV.resize(Size);
    return RAND_bytes(reinterpret_cast<unsigned char*>(IV.data()), Size) == 1;
}

// Replaces the whole content of Stream and cuts it to the new length, so no stale
// bytes of a longer old content stay behind.
bool ReplaceContent(QIODevice& Stream, const QByteArray& Content)
{
    if (!Stream.seek(0) || Stream.write(Content) != Content.size())
        return false;
    // QIODevice itself cannot shorten its content, so each supported kind is cut in its own way.
    // Decryption needs this, since 16 bytes of IV and cipher text shrink to at most 7 bytes of
    // plain text.
    if (auto* buffer = qobject_cast<QBuffer*>(&Stream))
        buffer->buffer().resize(Content.size());
    else if (auto* file = qobject_cast<QFileDevice*>(&Stream)) {
        // Flushed first, so that buffered bytes are in the file before its length is set.
        if (!file->flush() || !file->resize(Content.size()))
            return false;
    }
    return Stream.seek(0);
}

// Without a protocol (a tool, a test) the refusal is only the result.
void ReportError(const QByteArray& Text)
{
    if (ProtocolManager)
        ProtocolManager->SendToMainThread(ptError, Text);
}

} // namespace

namespace Detail {

// With the IV given by the caller, the same input gives the same text. The IV is encoded together
// with the cipher text: 5 bytes of Source make 16 + 16 = 32 raw bytes and 44 characters.
bool EncryptAES128WithIV(const QByteArray& Source, const QByteArray& KeyAES, const QByteArray& IV,
                         QByteArray& Result)
{
    Result.clear();
    if (KeyAES.isEmpty() || IV.size() != kAesBlock)
        return false;
    QByteArray raw = IV;
    if (!RunCipher(EVP_aes_128_cbc(), AesKey(KeyAES), IV, true, Source.constData(), Source.size(), raw))
        return false;
    Result = raw.toBase64();
    return true;
}

bool EncryptDESWithIV(const QByteArray& Source, const QByteArray& KeyText, const QByteArray& IV,
                      QByteArray& Result)
{
    Result.clear();
    const EVP_CIPHER* des = DesCipher();
    if (!des || KeyText.isEmpty() || IV.size() != kDesBlock)
        return false;
    Result = IV;
    // The result stays raw bytes with the IV in front. It is cleared on failure because RunCipher
    // leaves it enlarged.
    if (!RunCipher(des, DesKey(KeyText), IV, true, Source.constData(), Source.size(), Result)) {
        Result.clear();
        return false;
    }
    return true;
}

} // namespace Detail

// Reads the whole stream into memory, converts it there and writes back only after the conversion
// succeeded, so a wrong key that is detected leaves the old content in place. On success the
// stream stands at its start.
bool CryptStreamDES(QIODevice& Stream, const QByteArray& KeyText, bool Encrypt)
{
    auto fail = [](const char* Why) {
        ReportError(QByteArray("CryptStreamDES... ") + Why);
        return false;
    };
    if (!DesCipher())
        return fail("DES is not available: the OpenSSL legacy provider could not be loaded!");
    if (KeyText.isEmpty())
        return fail("KeyText = empty!");
    // ReplaceContent can cut only these two kinds, so others are refused before any work is done.
    const bool resizable = qobject_cast<QBuffer*>(&Stream) || qobject_cast<QFileDevice*>(&Stream);
    if (!resizable || !Stream.isReadable() || !Stream.isWritable() || Stream.isSequential())
        return fail("the stream must be an open, readable and writable memory or file stream!");
    if (!Stream.seek(0))
        return fail("cannot read the stream!");
    const QByteArray input = Stream.readAll();

    QByteArray output;
    if (Encrypt) {
        QByteArray iv;
        if (!RandomIV(kDesBlock, iv))
            return fail("no random IV available!");
        if (!Detail::EncryptDESWithIV(input, KeyText, iv, output))
            return fail("encryption failed!");
    } else {
        // An IV and at least one padded block make 16 bytes, which is what an empty plain text
        // encrypts to. A stream of 20 bytes is refused because 20 % 8 is 4.
        if (input.size() < 2 * kDesBlock || input.size() % kDesBlock != 0)
            return fail("the stream is too short or not whole blocks, so it is no cipher text!");
        if (!RunCipher(DesCipher(), DesKey(KeyText), input.left(kDesBlock), false,
                       input.constData() + kDesBlock, input.size() - kDesBlock, output))
            return fail("wrong key or corrupt cipher text!");
    }
    if (!ReplaceContent(Stream, output))
        return fail("cannot write the stream!");
    return true;
}

// An empty Source is reported but counts as success with an empty Result. Result must not be the
// same object as Source, as it is cleared before Source is read.
bool EncryptAES128String(const QByteArray& Source, const QByteArray& KeyAES, QByteArray& Result)
{
    Result.clear();
    if (Source.isEmpty()) {
        ReportError("EncryptAES128String... Source = empty!");
        return true;
    }
    if (KeyAES.isEmpty()) {
        ReportError("EncryptAES128String... KeyAES = empty!");
        return false;
    }
    QByteArray iv;
    if (!RandomIV(kAesBlock, iv)) {
        ReportError("EncryptAES128String... no random IV available!");
        return false;
    }
    if (!Detail::EncryptAES128WithIV(Source, KeyAES, iv, Result)) {
        ReportError("EncryptAES128String... encryption failed!");
        return false;
    }
    return true;
}

struct TAES128Encryption::TState
{
    QByteArray Source;
    qsizetype Position = 0;
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> Context;
    // The IV and the cipher text not yet encoded: Base64 takes three bytes
    // at a time, so a slice's last one or two wait for the next.
    QByteArray Raw;
    QByteArray Result;
    // Empty while slices remain, then true for success or false for failure; once set, further
    // Step calls just return it.
    std::optional<bool> Done;

    bool Fail(const char* Why)
    {
        // Drops the partial text and its memory, so that a failed run has nothing to hand out.
        Result.clear();
        Result.squeeze();
        Raw.clear();
        Done = false;
        ReportError(QByteArray("EncryptAES128String... ") + Why);
        return false;
    }
    // Encodes the whole groups of three of Raw, or all of it at the end.
    void Encode(bool Last)
    {
        // Whole groups of three encode without "=", so the pieces join into the same text as one
        // single encoding. With 32 bytes in Raw, 30 become 40 characters and 2 wait.
        const qsizetype size = Last ? Raw.size() : Raw.size() / 3 * 3;
        Result += Raw.left(size).toBase64();
        Raw.remove(0, size);
    }
};

// A constructor cannot return the outcome, so an empty input or a failure is stored in Done and
// the first Step returns it.
TAES128Encryption::TAES128Encryption(const QByteArray& Source, const QByteArray& KeyAES)
    : F(std::make_unique<TState>())
{
    TState& f = *F;
    f.Source = Source;
    if (Source.isEmpty()) {
        ReportError("EncryptAES128String... Source = empty!");
        f.Done = true;
        return;
    }
    if (KeyAES.isEmpty()) {
        f.Fail("KeyAES = empty!");
        return;
    }
    QByteArray iv;
    if (!RandomIV(kAesBlock, iv)) {
        f.Fail("no random IV available!");
        return;
    }
    const QByteArray key = AesKey(KeyAES);
    f.Context.reset(EVP_CIPHER_CTX_new());
    if (!f.Context || EVP_EncryptInit_ex(f.Context.get(), EVP_aes_128_cbc(), nullptr,
                                         reinterpret_cast<const unsigned char*>(key.constData()),
                                         reinterpret_cast<const unsigned char*>(iv.constData())) != 1) {
        f.Fail("encryption failed!");
        return;
    }
    // The IV enters Raw ahead of any cipher text and so ends up at the front of the Base64 text.
    f.Raw = iv;
    // Enough for IV, padding and rounding, so Result need not grow: 100 bytes reserve 180
    // characters, and 172 are used.
    f.Result.reserve((Source.size() + 2 * kAesBlock) / 3 * 4 + 4);
}

TAES128Encryption::~TAES128Encryption() = default;

std::optional<bool> TAES128Encryption::Step(qsizetype Bytes)
{
    TState& f = *F;
    if (f.Done)
        return f.Done;
    // At least one block is taken, so a Bytes of 0 still moves forward; the rest of Source is the
    // upper limit.
    const qsizetype size = std::min(std::max<qsizetype>(Bytes, kAesBlock), f.Source.size() - f.Position);
    // Encrypted in pieces, as EVP takes int lengths.
    for (qsizetype done = 0; done < size;) {
        const int piece = int(std::min(kPiece, size - done));
        const qsizetype start = f.Raw.size();
        // The cipher holds back incomplete blocks and can return more than this piece: 10 bytes
        // held plus 15 new ones give 16. The resize after the call cuts to what was really
        // written.
        f.Raw.resize(start + piece + kAesBlock);
        int length = 0;
        if (EVP_EncryptUpdate(
                f.Context.get(), reinterpret_cast<unsigned char*>(f.Raw.data()) + start, &length,
                reinterpret_cast<const unsigned char*>(f.Source.constData()) + f.Position + done, piece) != 1)
            return f.Fail("encryption failed!");
        f.Raw.resize(start + length);
        done += piece;
    }
    f.Position += size;
    if (f.Position < f.Source.size()) {
        f.Encode(false);
        return std::nullopt;
    }
    // Reached only when Source is used up. Padding is added even to a length that is a multiple of
    // 16, so one more block follows.
    const qsizetype start = f.Raw.size();
    f.Raw.resize(start + kAesBlock);
    int length = 0;
    if (EVP_EncryptFinal_ex(f.Context.get(), reinterpret_cast<unsigned char*>(f.Raw.data()) + start,
                            &length) != 1)
        return f.Fail("encryption failed!");
    f.Raw.resize(start + length);
    f.Encode(true);
    f.Done = true;
    return true;
}

// Gives nothing before success. The text is moved out, so it is to be taken once.
QByteArray TAES128Encryption::TakeResult()
{
    if (!F->Done || !*F->Done)
        return {};
    return std::move(F->Result);
}

bool DecryptAES128String(const QByteArray& Source, const QByteArray& KeyAES, QByteArray& Result)
{
    TAES128Decryption decryption(Source, KeyAES);
    std::optional<bool> decrypted;
    // One Step is enough for a text of whole groups; a length such as 10 is first rounded down to
    // 8, and the second Step takes the rest. Result is assigned after the loop, so it may be the
    // same object as Source.
    while (!decrypted)
        decrypted = decryption.Step(Source.size());
    Result = decryption.TakeResult();
    return *decrypted;
}

struct TAES128Decryption::TState
{
    QByteArray Source;
    // Held until the IV is complete, since the cipher cannot be started earlier.
    QByteArray Key;
    qsizetype Position = 0;
    // The IV, until its 16 bytes are decoded; the cipher is started then.
    QByteArray IV;
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> Context;
    // Counts the bytes behind the IV that went into the cipher, for the check on whole blocks at
    // the end of Step.
    qint64 CipherBytes = 0;
    QByteArray Result;
    std::optional<bool> Done;

    bool Fail(const char* Why)
    {
        Result.clear();
        Result.squeeze();
        Done = false;
        ReportError(QByteArray("DecryptAES128String... ") + Why);
        return false;
    }
    // Collects bytes for the IV until there are 16, then starts the cipher and passes on what is
    // left. With slices of 4 characters, five give 15 bytes; the sixth supplies the last IV byte
    // and 2 bytes of cipher text.
    bool Decrypt(const char* Data, qsizetype Size)
    {
        if (Context) {
            const qsizetype start = Result.size();
            // The cipher keeps the latest full block back, as it may hold the padding, and
            // releases it with a later call; hence the extra block of room.
            Result.resize(start + Size + kAesBlock);
            int length = 0;
            if (EVP_DecryptUpdate(Context.get(), reinterpret_cast<unsigned char*>(Result.data()) + start,
                                  &length, reinterpret_cast<const unsigned char*>(Data), int(Size)) != 1)
                return Fail("wrong key or corrupt cipher text!");
            Result.resize(start + length);
            CipherBytes += Size;
            return true;
        }
        const qsizetype take = std::min<qsizetype>(kAesBlock - IV.size(), Size);
        IV.append(Data, take);
        if (IV.size() == kAesBlock) {
            Context.reset(EVP_CIPHER_CTX_new());
            const QByteArray key = AesKey(Key);
            if (!Context || EVP_DecryptInit_ex(Context.get(), EVP_aes_128_cbc(), nullptr,
                                               reinterpret_cast<const unsigned char*>(key.constData()),
                                               reinterpret_cast<const unsigned char*>(IV.constData())) != 1)
                return Fail("wrong key or corrupt cipher text!");
        }
        // Bytes remain only once the IV is full and Context is set, so the call goes just one
        // level deep.
        return take == Size || Decrypt(Data + take, Size - take);
    }
};

TAES128Decryption::TAES128Decryption(const QByteArray& Source, const QByteArray& KeyAES)
    : F(std::make_unique<TState>())
{
    F->Source = Source;
    F->Key = KeyAES;
    // Unlike on the encrypting side, an empty text is accepted here without a report and yields an
    // empty result.
    if (Source.isEmpty())
        F->Done = true;
    else if (KeyAES.isEmpty())
        F->Fail("KeyAES = empty!");
    else
        F->Result.reserve(Source.size() / 4 * 3);
}

TAES128Decryption::~TAES128Decryption() = default;

std::optional<bool> TAES128Decryption::Step(qsizetype Chars)
{
    TState& f = *F;
    if (f.Done)
        return f.Done;
    // Whole groups of four characters decode alone; padding closes the text,
    // so a slice that holds some goes on to its end.
    qsizetype size = std::max<qsizetype>(4, Chars / 4 * 4);
    // Until the last slice, Position stays a multiple of 4, so no group is split. A Chars of 10
    // takes 8 characters, and 0 takes 4.
    if (size >= f.Source.size() - f.Position ||
        QByteArrayView(f.Source).sliced(f.Position, size).contains('='))
        size = f.Source.size() - f.Position;
    // Determined before Position moves on.
    const bool last = f.Position + size == f.Source.size();
    // The slice is read in place: a copy of it would be fresh memory, which
    // costs more than decoding it.
    const auto decoded = QByteArray::fromBase64Encoding(
        size == f.Source.size() ? f.Source : QByteArray::fromRawData(f.Source.constData() + f.Position, size),
        QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return f.Fail("the text is not Base64!");
    f.Position += size;
    // Decrypted in pieces, as EVP takes int lengths.
    for (qsizetype done = 0; done < decoded.decoded.size(); done += kPiece)
        if (!f.Decrypt(decoded.decoded.constData() + done, std::min(kPiece, decoded.decoded.size() - done)))
            return false;
    if (!last)
        return std::nullopt;
    // This also guards the call below: Context is null while the IV is incomplete, and CipherBytes
    // is then still 0.
    if (f.CipherBytes < kAesBlock || f.CipherBytes % kAesBlock != 0)
        return f.Fail("the text is too short or not whole blocks, so it is no cipher text!");
    const qsizetype start = f.Result.size();
    f.Result.resize(start + kAesBlock);
    int length = 0;
    if (EVP_DecryptFinal_ex(f.Context.get(), reinterpret_cast<unsigned char*>(f.Result.data()) + start,
                            &length) != 1)
        return f.Fail("wrong key or corrupt cipher text!");
    f.Result.resize(start + length);
    f.Done = true;
    return true;
}

QByteArray TAES128Decryption::TakeResult()
{
    // Both an unfinished run and a failed one compare unequal to true and give an empty array.
    return F->Done == true ? std::move(F->Result) : QByteArray();
}

} // namespace CryptUtils
