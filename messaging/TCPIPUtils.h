#pragma once
// Checks of dotted number texts: IPv4 addresses and six-part object
// identifiers, as operators type them and as the internet address lookup
// finds them.
#include <QByteArray>

namespace TCPIPUtils {

// True when the first four "."-separated parts of S are decimal numbers from 0
// to 255; Normalised is then those four numbers in plain decimal joined by "."
// ("010.1.1.1" gives "10.1.1.1"). Parts after the fourth are not looked at.
// Otherwise (fewer parts, an empty part, a part that is no number) false, and
// Normalised is S unchanged.
bool IsValidIPAddress(const QByteArray& S, QByteArray& Normalised);

// The same for exactly six parts; more than six give false at once.
bool IsValidObjectID(const QByteArray& S, QByteArray& Normalised);

} // namespace TCPIPUtils
