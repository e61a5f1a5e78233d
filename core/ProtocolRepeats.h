#pragma once
// Repeats of one protocol entry from one source, counted instead of written.
// A peer that floods the service (connections that never log in, records
// that cannot be read) would otherwise cost the log a line or more per
// event, and under the journal's rate limit the lines that matter are lost.
//
// While a TProtocolSource lives on the main thread, the entries written there
// are that source's. The first entry of a kind (its type and text) from a
// source is written at once; the same entry again within the window is
// counted, and the count is written as one line ("... und N weitere") when
// the window ends. A window that counted something is followed by another,
// so a flood from one source costs a line per kind and window; a window
// without a repeat ends the watch, and the next entry of that kind is again
// written at once. Entries of other kinds, of other sources and without a
// source are never held back.
#include "core/ProtocolUtils.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>

class QTimer;

// The source of the entries the current thread writes while it lives: a
// peer's address, say. Scopes nest; the innermost counts. An empty source
// is none: its entries are written as they come (for lines that have a
// limit of their own).
class TProtocolSource
{
public:
    explicit TProtocolSource(const QByteArray& Source);
    ~TProtocolSource();
    TProtocolSource(const TProtocolSource&) = delete;
    TProtocolSource& operator=(const TProtocolSource&) = delete;

private:
    const QByteArray* FBefore;
    QByteArray FSource;
};

class TProtocolRepeats
{
public:
    // Writes one entry, past the watch.
    using TWrite = std::function<void(TProtocolType Type, const QString& Text)>;

    static constexpr int WindowMs = 1000;
    // At most this many entries are watched; further ones are written as
    // they come.
    static constexpr int MaxWatched = 1024;

    explicit TProtocolRepeats(TWrite Write);
    ~TProtocolRepeats();
    TProtocolRepeats(const TProtocolRepeats&) = delete;
    TProtocolRepeats& operator=(const TProtocolRepeats&) = delete;

    // True when the entry repeats one of the current source within its
    // window: it is counted, to be written with the count. False when it is
    // to be written now: no source, another thread than the application's,
    // or the first of its kind (watched from now on).
    bool Counted(TProtocolType Type, const QString& Text);
    // Writes every count now and ends every watch (at shutdown, or where a
    // reader of the protocol starts afresh).
    void Flush();
    // Entries being watched.
    int Watched() const { return int(FWatched.size()); }

    // The length of a window.
    int Window = WindowMs;

private:
    struct TKey
    {
        QByteArray Source;
        TProtocolType Type;
        QString Text;
        bool operator==(const TKey& Other) const = default;
        friend size_t qHash(const TKey& Key, size_t Seed = 0)
        {
            return qHashMulti(Seed, Key.Source, int(Key.Type), Key.Text);
        }
    };
    struct TWatch
    {
        // Counted since the last line, and when the window ends (on FClock).
        int More = 0;
        qint64 Ends = 0;
        // The order of the watches, so that the counts come in the order of
        // their first lines.
        quint64 Number = 0;
    };

    // Writes the counts of the windows that have ended; ends the watches
    // without one.
    void Tick();
    void WriteCount(const TKey& Key, TWatch& Watch);

    TWrite FWrite;
    QHash<TKey, TWatch> FWatched;
    QElapsedTimer FClock;
    quint64 FNumber = 0;
    // Made with the first watch, on the application's thread; runs while
    // something is watched.
    std::unique_ptr<QTimer> FTimer;
};
