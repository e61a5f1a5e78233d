#pragma once
// Facts about this machine's network adapters.
#include <QByteArray>

namespace NetworkInfo {

// The 6-byte hardware (MAC) address of the first network adapter that is not a
// loopback and has a non-zero address, in the system's adapter order; empty
// when there is none.
QByteArray FirstHardwareAddress();

// The first IPv4 address of this machine that another machine could reach: of
// the adapters that are up and not a loopback, in the system's adapter order,
// the first address. "127.0.0.1" when there is none.
QByteArray FirstIPv4Address();

} // namespace NetworkInfo
