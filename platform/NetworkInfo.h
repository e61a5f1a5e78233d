#pragma once
// Facts about this machine's network adapters.
#include <QByteArray>

namespace NetworkInfo {

// The 6-byte hardware (MAC) address of the first network adapter that is not a
// loopback and has a non-zero address, in the system's adapter order; empty
// when there is none.
QByteArray FirstHardwareAddress();

} // namespace NetworkInfo
