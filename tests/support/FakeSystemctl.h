#pragma once
// A stand-in for systemctl for the tests of service control.
#include "tests/support/FileTestSupport.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

// A stand-in for systemctl, first on PATH while it lives: it notes each call's
// arguments and answers a verb with the output, message and exit code the
// test set for it (empty output and 0 otherwise). Units go to a folder of
// the test. Beside it a stand-in for useradd, whose calls are noted as
// "useradd" and its arguments, and answered as the verb "useradd".
class TFakeSystemctl
{
public:
    TFakeSystemctl();
    ~TFakeSystemctl();
    TFakeSystemctl(const TFakeSystemctl&) = delete;
    TFakeSystemctl& operator=(const TFakeSystemctl&) = delete;

    void Answer(const QString& Verb, const QByteArray& Output, int ExitCode = 0,
                const QByteArray& Message = {})
    {
        FTree.Write("answers/" + Verb + ".out", Output);
        FTree.Write("answers/" + Verb + ".err", Message);
        FTree.Write("answers/" + Verb + ".rc", QByteArray::number(ExitCode));
    }
    void AnswerState(const char* ActiveState, const char* LoadState = "loaded")
    {
        Answer("show", QByteArray("LoadState=") + LoadState + "\nActiveState=" + ActiveState + "\n");
    }
    // Each call's arguments, joined by blanks.
    QStringList Calls() const
    {
        if (!FTree.Exists("answers/calls"))
            return {};
        QStringList calls = QString::fromUtf8(FTree.Read("answers/calls")).split('\n', Qt::SkipEmptyParts);
        for (QString& call : calls)
            call = call.trimmed();
        return calls;
    }
    void ClearCalls() { QFile::remove(FTree.Path("answers/calls")); }
    QString Units(const QString& Relative = {}) const { return FTree.Path("units/" + Relative); }
    const TTempFolder& Tree() const { return FTree; }

private:
    TTempFolder FTree;
    QByteArray FOldPath;
};
