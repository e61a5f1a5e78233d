#pragma once
// Handing memory the process has freed back to the system.

namespace MemoryRelease {

// The C library may keep freed memory for later allocations, so that a burst
// (a large queue for a peer that was cut off) would stay in the process's
// resident size for good. Returns what it can of it to the system; true when
// anything went back.
bool ReturnFreedMemory();

} // namespace MemoryRelease
