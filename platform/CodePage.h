#pragma once
// The system's 8-bit ("ANSI") code page is always Windows-1252, whatever the
// process locale says: 8-bit strings in records, files and payloads are bytes in
// this code page, and installations exchange them.
#include <QByteArray>
#include <QChar>
#include <QString>

namespace CodePage {

// The character a Windows-1252 byte stands for. The five bytes the code page
// leaves undefined (0x81 0x8D 0x8F 0x90 0x9D) map to the C1 control of the same
// number, so every byte survives a round trip.
QChar AnsiToChar(unsigned char byte);

// The byte for a character; characters the code page cannot hold become '?'.
char CharToAnsi(QChar c);

// Whether the character has a byte of its own in the code page.
bool IsAnsiChar(QChar c);

QString AnsiToUnicode(const QByteArray& bytes);
QByteArray UnicodeToAnsi(const QString& text);

} // namespace CodePage
