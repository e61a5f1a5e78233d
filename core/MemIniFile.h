#pragma once
// An ini file held in memory: read whole when the object is made, written
// back whole by UpdateFile. Sections and keys match ignoring case and keep
// the spelling they were first written with; order is kept. Values are single
// lines: a line break inside a value or key is written as a blank, so that no
// value can add keys or sections of its own.
#include "core/GlobalDefines.h"

#include <QString>
#include <QStringList>

#include <string>
#include <unordered_map>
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
    // Names are looked up by their case-folded form, so that reading a file
    // takes time in proportion to its size, not to the square of its keys.
    using TIndex = std::unordered_map<std::u32string, size_t>;
    struct TSection
    {
        QString Name;
        std::vector<TEntry> Entries;
        TIndex Index;

        TEntry* Find(const QString& Key);
        const TEntry* Find(const QString& Key) const { return const_cast<TSection*>(this)->Find(Key); }
        void Add(const QString& Key, const QString& Value);
        // Nothing when the section holds the key already.
        void AddIfNew(const QString& Key, QStringView Value);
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
