// AES text cipher over a lab-order-sized binary payload, against the bare
// OpenSSL cipher on the same bytes: the gap is what key derivation, the IV and
// Base64 cost.
#include "core/CryptUtils.h"
#include "core/ProtocolUtils.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

namespace {

const QByteArray kKey = "7C05B1E94AD2386FA0C7E51B29D46F83";

QByteArray Payload()
{
    QByteArray bytes(1024 * 1024, Qt::Uninitialized);
    QRandomGenerator random(42);
    for (char& c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

TProtocolManager* EnsureProtocolManager()
{
    static TProtocolManager manager;
    if (!ProtocolManager)
        ProtocolManager = &manager;
    return ProtocolManager;
}

void BM_RawAes128Cbc(benchmark::State& state)
{
    const QByteArray payload = Payload();
    const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const unsigned char iv[16] = {};
    QByteArray out(payload.size() + 16, Qt::Uninitialized);
    for (auto _ : state) {
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int length = 0, final = 0;
        EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv);
        EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &length,
                          reinterpret_cast<const unsigned char*>(payload.constData()), int(payload.size()));
        EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + length, &final);
        EVP_CIPHER_CTX_free(ctx);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * payload.size());
}
BENCHMARK(BM_RawAes128Cbc);

void BM_EncryptAES128String(benchmark::State& state)
{
    EnsureProtocolManager();
    const QByteArray payload = Payload();
    QByteArray cipher;
    for (auto _ : state) {
        CryptUtils::EncryptAES128String(payload, kKey, cipher);
        benchmark::DoNotOptimize(cipher.data());
    }
    state.SetBytesProcessed(state.iterations() * payload.size());
}
BENCHMARK(BM_EncryptAES128String);

void BM_DecryptAES128String(benchmark::State& state)
{
    EnsureProtocolManager();
    const QByteArray payload = Payload();
    QByteArray cipher, plain;
    CryptUtils::EncryptAES128String(payload, kKey, cipher);
    for (auto _ : state) {
        CryptUtils::DecryptAES128String(cipher, kKey, plain);
        benchmark::DoNotOptimize(plain.data());
    }
    state.SetBytesProcessed(state.iterations() * payload.size());
}
BENCHMARK(BM_DecryptAES128String);

} // namespace
