#pragma once
// SHA-256 of a file's bytes, to tell whether a file is the very one a note
// was written about: a file renamed into place has exactly the bytes it was
// written with, and any other file differs at least in its digest.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

class TContentDigest
{
public:
    static constexpr int Bytes = 32;

    TContentDigest();
    ~TContentDigest();
    TContentDigest(const TContentDigest&) = delete;
    TContentDigest& operator=(const TContentDigest&) = delete;

    // Starts over, as a new object.
    void Reset();
    void Add(QByteArrayView Data);
    // The digest of everything added since the start (Bytes bytes), empty
    // when the library failed; the object starts over afterwards.
    QByteArray Result();
    // How many bytes were added since the start.
    qint64 Size() const { return FSize; }

    static QByteArray Of(QByteArrayView Data);
    // The digest and size of the file's bytes, read in pieces; false, with
    // the reason, when it cannot be read to its end.
    static bool OfFile(const QString& FileName, QByteArray& Digest, qint64& Size,
                       QString* ErrorText = nullptr);

private:
    struct TContext;
    std::unique_ptr<TContext> FContext;
    qint64 FSize = 0;
    bool FFailed = false;
};
