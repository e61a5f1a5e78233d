#pragma once
// What the system tells about another process (the service under
// measurement): its memory, from /proc.
#include <QByteArray>
#include <QFile>
#include <QString>

namespace ProcessStatus {

// A field of /proc/<pid>/status in kilobytes ("VmRSS", "VmHWM"); -1 when absent.
inline qint64 StatusKB(qint64 Pid, const QByteArray& Field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(Pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(Field + ':'))
            return line.mid(Field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Starts the peak resident size anew from the current one.
inline bool ResetPeak(qint64 Pid)
{
    QFile clearRefs(QStringLiteral("/proc/%1/clear_refs").arg(Pid));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

} // namespace ProcessStatus
