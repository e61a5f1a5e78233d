#include "platform/LargePages.h"

#include <QByteArray>
#include <QFile>

#include <cstdint>
#include <sys/mman.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define QUORVEX_LEAK_CHECK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QUORVEX_LEAK_CHECK 1
#endif
#ifdef QUORVEX_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace LargePages {

std::size_t PageSize()
{
    static const std::size_t size = [] {
        constexpr std::size_t usual = std::size_t(2) * 1024 * 1024;
        QFile file(QStringLiteral("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size"));
        if (!file.open(QIODevice::ReadOnly))
            return usual;
        bool ok = false;
        const qulonglong read = file.read(32).trimmed().toULongLong(&ok);
        // Only a power of two between 64 KiB and 1 GiB is taken as a page size.
        if (!ok || read < 65536 || read > (qulonglong(1) << 30) || (read & (read - 1)) != 0)
            return usual;
        return std::size_t(read);
    }();
    return size;
}

void* Map(std::size_t Size)
{
    const std::size_t page = PageSize();
    if (Size == 0 || Size % page != 0)
        return nullptr;
    // Mapped with a page's room to spare, so that an aligned start lies within.
    void* mapped = mmap(nullptr, Size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + page - 1) / page * page;
    if (aligned > start)
        munmap(mapped, aligned - start);
    if (const std::size_t tail = start + page - aligned; tail > 0)
        munmap(reinterpret_cast<void*>(aligned + Size), tail);
    void* room = reinterpret_cast<void*>(aligned);
    // Only a hint: without large pages the memory is still good.
    madvise(room, Size, MADV_HUGEPAGE);
#ifdef QUORVEX_LEAK_CHECK
    __lsan_register_root_region(room, Size);
#endif
    return room;
}

void Unmap(void* Room, std::size_t Size)
{
    if (!Room)
        return;
#ifdef QUORVEX_LEAK_CHECK
    __lsan_unregister_root_region(Room, Size);
#endif
    munmap(Room, Size);
}

void Advise(void* Start, std::size_t Size)
{
    const std::size_t page = PageSize();
    if (!Start || Size < 4 * page)
        return;
    const auto start = reinterpret_cast<std::uintptr_t>(Start);
    const std::uintptr_t first = (start + page - 1) / page * page;
    const std::uintptr_t end = (start + Size) / page * page;
    // Only a hint: the memory is as good without.
    if (end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

} // namespace LargePages
