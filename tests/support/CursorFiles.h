#pragma once
// Cursor files of the X cursor theme format, made for tests: one picture per
// nominal size, each filled with one colour (premultiplied ARGB).
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <cstdint>
#include <utility>
#include <vector>

namespace CursorFiles {

inline void Append32(QByteArray& Bytes, std::uint32_t Value)
{
    char raw[4];
    qToLittleEndian(Value, raw);
    Bytes.append(raw, 4);
}

// Sizes with their colours; each picture is Size x Size.
inline QByteArray Make(const std::vector<std::pair<int, std::uint32_t>>& Pictures)
{
    QByteArray bytes("Xcur");
    Append32(bytes, 16);
    Append32(bytes, 0x10000);
    Append32(bytes, std::uint32_t(Pictures.size()));
    std::uint32_t at = 16 + std::uint32_t(Pictures.size()) * 12;
    for (const auto& [size, colour] : Pictures) {
        Append32(bytes, 0xFFFD0002);
        Append32(bytes, std::uint32_t(size));
        Append32(bytes, at);
        at += 36 + std::uint32_t(size * size * 4);
    }
    for (const auto& [size, colour] : Pictures) {
        for (std::uint32_t v : {36u, 0xFFFD0002u, std::uint32_t(size), 1u, std::uint32_t(size),
                                std::uint32_t(size), 1u, 1u, 0u})
            Append32(bytes, v);
        for (int i = 0; i < size * size; ++i)
            Append32(bytes, colour);
    }
    return bytes;
}

// Writes Folder/Theme/cursors/Name.
inline bool Write(const QString& Folder, const QString& Theme, const QString& Name, const QByteArray& Bytes)
{
    const QString dir = Folder + u'/' + Theme + QStringLiteral("/cursors");
    QFile file(dir + u'/' + Name);
    return QDir().mkpath(dir) && file.open(QIODevice::WriteOnly) && file.write(Bytes) == Bytes.size();
}

// Writes Folder/Theme/index.theme naming the themes it inherits.
inline bool Inherit(const QString& Folder, const QString& Theme, const QString& Inherits)
{
    QDir().mkpath(Folder + u'/' + Theme);
    QFile file(Folder + u'/' + Theme + QStringLiteral("/index.theme"));
    return file.open(QIODevice::WriteOnly) &&
           file.write("[Icon Theme]\nInherits=" + Inherits.toUtf8() + "\n") > 0;
}

} // namespace CursorFiles
