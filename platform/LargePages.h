#pragma once
// Anonymous memory in large pages, for allocators that make many small objects
// at once: a large page is faulted in once where ordinary pages of the same
// size are faulted in one by one, and on a virtual machine every fault is
// expensive. The leak checker of a sanitizer build looks into this memory as
// it looks into the heap.
#include <cstddef>

namespace LargePages {

// The size of one large page; Map hands out whole large pages.
std::size_t PageSize();

// Size bytes (a multiple of PageSize), zeroed and aligned to PageSize, in
// large pages where the system allows them and in ordinary pages otherwise;
// null when the memory cannot be had.
void* Map(std::size_t Size);

// Gives back what Map gave, with the same Size.
void Unmap(void* Room, std::size_t Size);

// A hint for a large buffer about to be written (a streamed table, a payload
// being received): the whole large pages within Start..Start+Size are faulted
// in as large pages. Buffers below a few large pages are left alone: they
// live in the heap among small objects.
void Advise(void* Start, std::size_t Size);

} // namespace LargePages
