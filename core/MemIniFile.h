#pragma once
// An ini file held in memory: read whole when the object is made, written
// back whole by UpdateFile. Sections and keys match ignoring case and keep
// the spelling they were first written with; order is kept. Values are single
// lines: a line break inside a value or key is written as a blank, so that no
// value can add keys or sections of its own.
#include "core/GlobalDefines.h"

#include <QString>
#include <QStringList>

#include <QStringView>

#include <vector>

class TMemIniFile
{
public:
    // Reads the file when it exists; a file that cannot be read leaves the
    // object empty with ReadError set.
    explicit TMemIniFile(const QString& FileName);
    virtual ~TMemIniFile() = default;
    TMemIniFile(const TMemIniFile&) = delete;
    TMemIniFile& operator=(const TMemIniFile&) = delete;

    const QString& FileName() const { return FFileName; }
    // Empty when the file was read (or did not exist); else the reason.
    const QString& ReadError() const { return FReadError; }

    bool ValueExists(const QString& Section, const QString& Key) const;
    QString ReadString(const QString& Section, const QString& Key, const QString& Default) const;
    void WriteString(const QString& Section, const QString& Key, const QString& Value);
    bool SectionExists(const QString& Section) const;
    QStringList Sections() const;
    QStringList Keys(const QString& Section) const;
    void EraseSection(const QString& Section);
    void DeleteKey(const QString& Section, const QString& Key);
    void Clear();

    // The whole text as it is written: "[Section]" lines, "Key=Value" lines,
    // a blank line between sections.
    QString Text() const;
    void SetText(const QString& Text);
    // Writes the file whole, replacing the old one only when complete. False
    // with the reason in ErrorText on failure.
    bool UpdateFile(QString* ErrorText = nullptr) const;

private:
    struct TEntry
    {
        QString Key;
        QString Value;
    };
    // Names are looked up by a hash of their case-folded form in one flat
    // table, checked against the name itself: reading a file takes time in
    // proportion to its size and makes no allocation per name.
    class TIndex
    {
    public:
        // The position of the name among the indexed items, -1 when none;
        // NameAt(position) gives an item's name.
        template <class NameAt> qsizetype Find(QStringView Name, NameAt&& ItemName) const;
        // The same, with the name's hash known (see Hash).
        template <class NameAt> qsizetype Find(QStringView Name, quint64 NameHash, NameAt&& ItemName) const;
        // Indexes the next item (at position Count()) under its name's hash.
        void Add(quint64 NameHash);
        // Room for Count items in all, so that adding up to them neither
        // grows nor re-sorts the table.
        void Reserve(size_t Count);
        // Indexes Items anew, after one was taken out.
        template <class T> void Rebuild(const std::vector<T>& Items, QString T::*Name);
        void Clear();
        qsizetype Count() const { return qsizetype(FHashes.size()); }
        static quint64 Hash(QStringView Name);

    private:
        void Place(quint32 Position);

        std::vector<quint64> FHashes; // per position
        std::vector<quint64> FSlots;  // hash's high half | position + 1; 0 when free
    };
    struct TSection
    {
        QString Name;
        std::vector<TEntry> Entries;
        TIndex Index;

        TEntry* Find(const QString& Key);
        const TEntry* Find(const QString& Key) const { return const_cast<TSection*>(this)->Find(Key); }
        void Add(const QString& Key, const QString& Value);
        // Nothing when the section holds the key already.
        void AddIfNew(QStringView Key, QStringView Value);
        // Room for More keys besides those held.
        void Reserve(size_t More);
        void Remove(const QString& Key);
    };
    TSection* FindSection(const QString& Section);
    const TSection* FindSection(const QString& Section) const;
    TSection& AddSection(const QString& Section);

    QString FFileName;
    QString FReadError;
    std::vector<TSection> FSections;
    TIndex FSectionIndex;
};

// The cached ini file of the store: counts the changes since it was last
// written.
class TMemIniFileEx : public TMemIniFile, private TSpecialAllocCounted
{
public:
    using TMemIniFile::TMemIniFile;

    int ChangeCount() const { return FChangeCount; }
    void SetChangeCount(int Value) { FChangeCount = Value; }
    void Change() { ++FChangeCount; }

private:
    int FChangeCount = 0;
};
