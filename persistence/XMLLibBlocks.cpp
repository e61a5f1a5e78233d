/*
 * Hands out and takes back fixed-size memory blocks through a ring, so that freed objects make
 * room for new ones without the allocator. TakeBlock removes the oldest block and GiveBlock
 * appends behind the newest; both use the global operators when size, thread or fill level does
 * not fit. The ring needs no lock there, as Serves admits one thread.
 */
#include "persistence/XMLLibBlocks.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#ifdef QUORVEX_XML_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace XMLLib {

namespace {

void Poison([[maybe_unused]] void* ABlock, [[maybe_unused]] std::size_t ASize)
{
#ifdef QUORVEX_XML_ASAN
    __asan_poison_memory_region(ABlock, ASize);
#endif
}

void Unpoison([[maybe_unused]] void* ABlock, [[maybe_unused]] std::size_t ASize)
{
#ifdef QUORVEX_XML_ASAN
    __asan_unpoison_memory_region(ABlock, ASize);
#endif
}

// True on the thread the queue serves; the first thread to ask takes it.
bool Serves(TBlockQueue& AQueue)
{
    // Only the address matters: it differs between running threads and so identifies the owner.
    static thread_local const char thread = 0;
    const void* owner = AQueue.Owner.load(std::memory_order_relaxed);
    if (owner == &thread)
        return true;
    return !owner && AQueue.Owner.compare_exchange_strong(owner, &thread);
}

} // namespace

void* TakeBlock(TBlockQueue& AQueue, std::size_t ASize)
{
    // With a delay of 256 the ring must hold 257 blocks before one is reused.
    if (ASize != AQueue.BlockSize || !Serves(AQueue) || AQueue.Count <= BlockDelay)
        return ::operator new(ASize);
    void* block = AQueue.Blocks[AQueue.First];
    AQueue.First = (AQueue.First + 1) % BlocksKept;
    --AQueue.Count;
    Unpoison(block, ASize);
    return block;
}

void GiveBlock(TBlockQueue& AQueue, void* ABlock, std::size_t ASize) noexcept
{
    if (!ABlock)
        return;
    if (ASize != AQueue.BlockSize || !Serves(AQueue) || AQueue.Count >= BlocksKept) {
        ::operator delete(ABlock);
        return;
    }
#ifdef QUORVEX_XML_ASAN
    // A block that waits already is freed twice.
    if (__asan_address_is_poisoned(ABlock)) {
        std::fprintf(stderr, "XMLLib: block %p freed twice\n", ABlock);
        std::abort();
    }
#endif
    Poison(ABlock, ASize);
    // The slot wraps around: First 4090 and Count 10 give 4100 % 4096 = 4.
    AQueue.Blocks[(AQueue.First + AQueue.Count) % BlocksKept] = ABlock;
    ++AQueue.Count;
}

void FreeBlocks(TBlockQueue& AQueue) noexcept
{
    for (int i = 0; i < AQueue.Count; ++i) {
        void* block = AQueue.Blocks[(AQueue.First + i) % BlocksKept];
        Unpoison(block, AQueue.BlockSize);
        ::operator delete(block);
    }
    AQueue.First = 0;
    AQueue.Count = 0;
}

} // namespace XMLLib
