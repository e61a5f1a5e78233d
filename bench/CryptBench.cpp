// AES text cipher over a lab-order-sized binary payload, against the bare
// OpenSSL cipher on the same bytes: the gap is what key derivation, the IV and
// Base64 cost.
#include "core/CryptUtils.h"
#include "core/ProtocolUtils.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <optional>

namespace {

const QByteArray kKey = "7C05B1E94AD2386FA0C7E51B29D46F83";

// The seed is fixed, so each call returns the same 1 MiB and the benchmarks work on equal bytes
// from run to run.
QByteArray Payload()
{
    // Filling the buffer first would be wasted, as the loop below writes each byte.
    QByteArray bytes(1024 * 1024, Qt::Uninitialized);
    QRandomGenerator random(42);
    for (char& c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

// Sets the global only when it is null, so a manager installed earlier stays in use. The static
// one lives until the process exits, which keeps the pointer valid after this returns.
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
    // CBC padding adds 1 to 16 bytes. The payload of 1048576 bytes is a multiple of 16, so a whole
    // block is added and the output takes 1048592 bytes.
    QByteArray out(payload.size() + 16, Qt::Uninitialized);
    for (auto _ : state) {
        // Made and freed in each pass, so the baseline includes the context and key setup.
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

// A large order encrypted as the send pass does it, in slices of 4 MiB,
// each in a turn of its own: the longest slice is what holds the event loop.
void BM_SlicedAes128Encryption(benchmark::State& state)
{
    EnsureProtocolManager();
    QByteArray payload;
    // 32 copies of the 1 MiB payload give 32 MiB, about eight slices of 4 MiB.
    for (int i = 0; i < 32; ++i)
        payload += Payload();
    // Declared outside the loop, so it is the maximum over all iterations of a run, not an
    // average.
    double longest = 0;
    for (auto _ : state) {
        CryptUtils::TAES128Encryption sliced(payload, kKey);
        std::optional<bool> done;
        // An empty optional means that more slices are due; true and false both end the loop.
        while (!done) {
            // The clock covers Step alone; construction and TakeResult count only towards the
            // benchmark's own time.
            const auto start = std::chrono::steady_clock::now();
            done = sliced.Step(qsizetype(4) * 1024 * 1024);
            longest = std::max(
                longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        benchmark::DoNotOptimize(sliced.TakeResult().data());
    }
    state.SetBytesProcessed(state.iterations() * payload.size());
    state.counters["longest_slice_s"] = longest;
}
BENCHMARK(BM_SlicedAes128Encryption)->Unit(benchmark::kMillisecond);

void BM_DecryptAES128String(benchmark::State& state)
{
    EnsureProtocolManager();
    const QByteArray payload = Payload();
    QByteArray cipher, plain;
    // Encrypted once before the timed loop and with the same key, so only decryption is measured.
    CryptUtils::EncryptAES128String(payload, kKey, cipher);
    for (auto _ : state) {
        CryptUtils::DecryptAES128String(cipher, kKey, plain);
        benchmark::DoNotOptimize(plain.data());
    }
    state.SetBytesProcessed(state.iterations() * payload.size());
}
BENCHMARK(BM_DecryptAES128String);

} // namespace
