#pragma once
// Symmetric ciphers of both programs. Their cipher texts are stored in files and
// travel between installations, so the layouts are fixed for good; every program
// and every installation must produce and accept exactly these:
//
//  AES text cipher: AES-128-CBC; key = the first 16 bytes of SHA-256 over the key
//  text's bytes; a random 16-byte IV, then the cipher text of the plain bytes with
//  PKCS#7 padding; IV and cipher text together as standard Base64 with padding.
//
//  DES stream cipher: DES-CBC; key = the key text cut to 8 bytes or filled up with
//  blanks to 8; a random 8-byte IV, then the cipher text with PKCS#7 padding.
//
// Plain texts are byte strings taken as they are (records are binary). Failures
// never throw: they return false, leave the output empty or the stream untouched,
// and send a ptError entry.
#include <QByteArray>
#include <cstdint>
#include <memory>
#include <optional>

class QIODevice;

enum TCryptMethode : std::uint8_t {
    CryptMethodeLbDES = 0, // DES over the whole stream
    CryptMethodeCodec = 1, // AES-128 text cipher over the stream's bytes
};

namespace CryptUtils {

// Encrypts (Encrypt true) or decrypts the whole of Stream in place and cuts it to
// the output's length; the position is 0 afterwards. Stream must be an open,
// readable and writable QBuffer or file. False (stream unchanged) on an empty key
// text, a cipher text that does not decrypt under the key, or when DES is not
// available on this machine.
bool CryptStreamDES(QIODevice& Stream, const QByteArray& KeyText, bool Encrypt);

// Result := the Base64 cipher text of Source. An empty Source gives an empty
// Result and true (with the ptError entry that flags the empty text); an empty
// key gives false and an empty Result, so no plain text can pass for encrypted.
bool EncryptAES128String(const QByteArray& Source, const QByteArray& KeyAES, QByteArray& Result);

// Result := the plain bytes of the Base64 cipher text Source. An empty Source
// gives an empty Result and true. An empty key, text that is not Base64 or not a
// cipher text of this layout, or a key that does not fit the padding give false
// and an empty Result. As the layout carries no authentication tag, a wrong key
// slips through the padding check about once in 256 tries: callers still check
// the record they read from the result.
bool DecryptAES128String(const QByteArray& Source, const QByteArray& KeyAES, QByteArray& Result);

// DecryptAES128String a slice at a time, for a caller on the event loop that
// must not be held long by a large text: the same checks, result and entries.
class TAES128Decryption
{
public:
    // Source is shared, not copied.
    TAES128Decryption(const QByteArray& Source, const QByteArray& KeyAES);
    ~TAES128Decryption();
    TAES128Decryption(const TAES128Decryption&) = delete;
    TAES128Decryption& operator=(const TAES128Decryption&) = delete;

    // Decodes and decrypts about Chars more characters of the Base64 text:
    // nothing while some are left, then whether the whole decrypted.
    std::optional<bool> Step(qsizetype Chars);
    // The plain bytes once Step() gave true; empty otherwise.
    QByteArray TakeResult();

private:
    struct TState;
    std::unique_ptr<TState> F;
};

// EncryptAES128String a slice at a time, for a caller on the event loop that
// must not be held long by a large text: the same result and entries.
class TAES128Encryption
{
public:
    // Source is shared, not copied.
    TAES128Encryption(const QByteArray& Source, const QByteArray& KeyAES);
    ~TAES128Encryption();
    TAES128Encryption(const TAES128Encryption&) = delete;
    TAES128Encryption& operator=(const TAES128Encryption&) = delete;

    // Encrypts and encodes about Bytes more bytes of the source: nothing
    // while some are left, then whether the whole encrypted.
    std::optional<bool> Step(qsizetype Bytes);
    // The Base64 text once Step() gave true; empty otherwise.
    QByteArray TakeResult();

private:
    struct TState;
    std::unique_ptr<TState> F;
};

namespace Detail {
// The ciphers with a given IV, so tests can pin the layouts with fixed vectors.
// Real data always takes the random IV of the functions above.
bool EncryptAES128WithIV(const QByteArray& Source, const QByteArray& KeyAES, const QByteArray& IV,
                         QByteArray& Result);
bool EncryptDESWithIV(const QByteArray& Source, const QByteArray& KeyText, const QByteArray& IV,
                      QByteArray& Result);
} // namespace Detail

} // namespace CryptUtils
