/*
 * Looks up system accounts and creates a missing one by running useradd as a child process.
 * EnsureSystemUser first checks its arguments, then returns early for an account that exists, and
 * only then searches for the program and starts it. The calling thread is blocked until the child
 * ends or a wait times out. Failures leave through one helper that fills the optional error text
 * and yields false.
 */
#include "platform/SystemUsers.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>

#include <pwd.h>

namespace SystemUsers {

namespace {

constexpr int UserAddTimeout = 60000;

bool Fail(QString* errorText, const QString& text)
{
    if (errorText)
        *errorText = text;
    return false;
}

QString SbinProgram(const QString& name)
{
    const QString found = QStandardPaths::findExecutable(name);
    if (!found.isEmpty())
        return found;
    // The second search looks only in the folders given, for a process whose PATH leaves out the
    // sbin folders.
    return QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
}

QString NoLoginShell()
{
    for (const char* shell : {"/usr/sbin/nologin", "/sbin/nologin"})
        if (QFileInfo(QString::fromLatin1(shell)).isExecutable())
            return QString::fromLatin1(shell);
    // Last resort, returned without a check that it exists: a shell that ends at once also admits
    // no login.
    return QStringLiteral("/bin/false");
}

} // namespace

bool IsValidName(const QString& name)
{
    if (name.isEmpty() || name.size() > 32 || name.front() == QLatin1Char('-') || name.front().isDigit())
        return false;
    // Compares against ASCII ranges rather than asking QChar for lower case, so a letter such as
    // "é" is refused.
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
               (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_') ||
               c == QLatin1Char('-');
    });
}

bool Exists(const QString& name)
{
    const QByteArray local = name.toLocal8Bit();
    return ::getpwnam(local.constData()) != nullptr;
}

bool EnsureSystemUser(const QString& name, const QString& home, const QString& comment, QString* errorText)
{
    if (!IsValidName(name))
        return Fail(errorText, QStringLiteral("invalid account name \"%1\"").arg(name));
    // A colon separates the fields of a passwd entry and a newline ends it, so neither may get
    // into the home folder or the comment.
    const auto unsafe = [](const QString& text) {
        return std::any_of(text.begin(), text.end(), [](QChar c) {
            return c.unicode() < 0x20 || c.unicode() == 0x7F || c == QLatin1Char(':');
        });
    };
    if (!QDir::isAbsolutePath(home) || unsafe(home) || unsafe(comment))
        return Fail(errorText, QStringLiteral("invalid home folder or comment for the account ") + name);
    // An existing account is accepted as it is; its home folder, shell and group are not compared
    // with the arguments.
    if (Exists(name))
        return true;
    const QString program = SbinProgram(QStringLiteral("useradd"));
    if (program.isEmpty())
        return Fail(errorText, QStringLiteral("useradd not found: the account %1 cannot be made").arg(name));
    QProcess process;
    // Each argument reaches useradd as one word, blanks included, and "--" ends the options before
    // the name.
    process.start(program, {QStringLiteral("--system"), QStringLiteral("--user-group"),
                            QStringLiteral("--no-create-home"), QStringLiteral("--home-dir"), home,
                            QStringLiteral("--shell"), NoLoginShell(), QStringLiteral("--comment"), comment,
                            QStringLiteral("--"), name});
    if (!process.waitForStarted(UserAddTimeout))
        return Fail(errorText, QStringLiteral("useradd could not be started: ") + process.errorString());
    // With its input closed, a child that tries to read gets end of file instead of waiting for an
    // answer.
    process.closeWriteChannel();
    if (!process.waitForFinished(UserAddTimeout)) {
        process.kill();
        // Waits once more after the kill so that the child is collected before the QProcess object
        // goes out of scope.
        process.waitForFinished(UserAddTimeout);
        return Fail(errorText, QStringLiteral("useradd did not end in time"));
    }
    // The exit code means something only after a normal exit, so a crash is tested for separately.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString message = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        return Fail(errorText, QStringLiteral("useradd %1 failed (exit code %2)%3")
                                   .arg(name)
                                   .arg(process.exitCode())
                                   .arg(message.isEmpty() ? QString() : QStringLiteral(": ") + message));
    }
    return true;
}

} // namespace SystemUsers
