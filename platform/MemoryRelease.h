#pragma once
// Handing memory the process has freed back to the system, or keeping it.

namespace MemoryRelease {

// The C library may keep freed memory for later allocations, so that a burst
// (a large queue for a peer that was cut off) would stay in the process's
// resident size for good. Returns what it can of it to the system; true when
// anything went back.
bool ReturnFreedMemory();

// The other way round, for the desktop client: buffers of a few MiB (a list's
// search texts and sort keys, made anew after a fill or a change) are taken
// from memory the process freed before instead of fresh pages from the
// system, which cost more to touch than the work done in them. The process
// keeps up to KeptFreedBytes it freed. Call once, before anything is made.
constexpr long KeptFreedBytes = 256L * 1024 * 1024;
constexpr long LargestReusedBytes = 64L * 1024 * 1024;
void KeepFreedMemoryForReuse();

} // namespace MemoryRelease
