#pragma once
// Stopgap until the shared clock and date formatter land: the current local
// time as a day count and the few fixed numeric patterns the log and the
// protocol files use (yyyy mm dd hh nn ss zzz and literal separators).
#include <QString>

namespace TimeText {

double Now();
void SetFixed(double dateTime);
void ClearFixed();

QString Format(const QString& pattern, double dateTime);

} // namespace TimeText
