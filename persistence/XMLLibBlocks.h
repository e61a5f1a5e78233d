#pragma once
// Recycled memory for the element tree's small objects (elements, attribute
// lists, attributes). A document is built and freed as a whole, one after the
// other, and the allocator's cost per object was the largest part of reading
// one; freed blocks of one kind wait in a queue of their own and are taken
// again by the next object of that kind.
//
// Under the address sanitizer a waiting block is poisoned, so that a use
// after free is still reported, and it is taken again only after many others
// of its kind were freed, as the sanitizer's own quarantine does.
#include <atomic>
#include <cstddef>

namespace XMLLib {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVEX_XML_ASAN 1
#endif
#endif
#if !defined(QUORVEX_XML_ASAN) && defined(__SANITIZE_ADDRESS__)
#define QUORVEX_XML_ASAN 1
#endif

// A freed block waits behind this many others before it is taken again.
#ifdef QUORVEX_XML_ASAN
inline constexpr int BlockDelay = 256;
#else
inline constexpr int BlockDelay = 0;
#endif
// More waiting blocks go back to the allocator: a large document does not
// keep its memory.
inline constexpr int BlocksKept = 4096;

// One queue per kind of object; BlockSize is the size of the objects it
// serves. It serves the first thread that uses it: objects of another thread,
// and of another size (a derived class), pass through to the global allocator.
// A global, not a thread's own object, so that the leak checker sees the
// waiting blocks as held.
struct TBlockQueue
{
    std::size_t BlockSize;
    // A ring of the waiting blocks, oldest first. The links stay out of the
    // poisoned blocks: the leak checker does not follow pointers inside them.
    void* Blocks[BlocksKept] = {};
    int First = 0;
    int Count = 0;
    std::atomic<const void*> Owner = nullptr;
};

void* TakeBlock(TBlockQueue& AQueue, std::size_t ASize);
void GiveBlock(TBlockQueue& AQueue, void* ABlock, std::size_t ASize) noexcept;
// Every waiting block back to the allocator.
void FreeBlocks(TBlockQueue& AQueue) noexcept;

} // namespace XMLLib

// Declares a class's own allocation through a queue of recycled blocks.
#define QUORVEX_XML_RECYCLED                                                                                 \
public:                                                                                                      \
    static void* operator new(std::size_t ASize);                                                            \
    static void operator delete(void* ABlock, std::size_t ASize) noexcept;

// Defines them for Class, in its source file.
#define QUORVEX_XML_RECYCLED_IMPL(Class)                                                                     \
    namespace {                                                                                              \
    XMLLib::TBlockQueue Class##Blocks{sizeof(Class)};                                                        \
    }                                                                                                        \
    void* Class::operator new(std::size_t ASize)                                                             \
    {                                                                                                        \
        return XMLLib::TakeBlock(Class##Blocks, ASize);                                                      \
    }                                                                                                        \
    void Class::operator delete(void* ABlock, std::size_t ASize) noexcept                                    \
    {                                                                                                        \
        XMLLib::GiveBlock(Class##Blocks, ABlock, ASize);                                                     \
    }
