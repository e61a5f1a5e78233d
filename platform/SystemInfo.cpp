#include "platform/SystemInfo.h"

#include <QFile>

#include <climits>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace SystemInfo {

QString ComputerName()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof(name) - 1) != 0)
        return QString();
    return QString::fromLocal8Bit(name);
}

QString UserName()
{
    // The passwd lookup may read files on every call and every log line asks,
    // so the answer is kept for the user id it was found for.
    static uid_t cachedUid = uid_t(-1);
    static QString cachedName;
    const uid_t uid = geteuid();
    if (uid == cachedUid && !cachedName.isEmpty())
        return cachedName;

    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return QString();
    cachedUid = uid;
    cachedName = QString::fromLocal8Bit(found->pw_name);
    return cachedName;
}

qint64 ProcessWorkingSetBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    // "size resident shared ..." in pages.
    const QList<QByteArray> fields = statm.readLine(256).simplified().split(' ');
    if (fields.size() < 2)
        return -1;
    bool ok = false;
    const qint64 pages = fields.at(1).toLongLong(&ok);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (!ok || pages < 0 || pageSize <= 0)
        return -1;
    return pages * pageSize;
}

} // namespace SystemInfo
