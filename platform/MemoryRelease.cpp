#include "platform/MemoryRelease.h"

// Any header of the C library says which one it is.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace MemoryRelease {

bool ReturnFreedMemory()
{
#if defined(__GLIBC__)
    return malloc_trim(0) != 0;
#else
    return false;
#endif
}

void KeepFreedMemoryForReuse()
{
#if defined(__GLIBC__)
    // Fixed values also stop the library from moving its own thresholds: a
    // trim threshold alone, should the library refuse the mmap one, would fix
    // that at its small default.
    if (mallopt(M_MMAP_THRESHOLD, int(LargestReusedBytes)) == 1)
        mallopt(M_TRIM_THRESHOLD, int(KeptFreedBytes));
#endif
}

} // namespace MemoryRelease
