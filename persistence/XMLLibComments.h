#pragma once
// Comments of an element: each comment is a list of lines with a position
// (before the element, inside an element without content, after it).
#include "persistence/XMLLibConfig.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class TXMLComment
{
public:
    TXMLComment() = default;
    virtual ~TXMLComment() = default;
    TXMLComment(const TXMLComment&) = delete;
    TXMLComment& operator=(const TXMLComment&) = delete;

    QStringList Lines;

    // Every line followed by CR LF.
    QString Text() const;
    // Split at CR LF, LF or CR; a final line break adds no empty line.
    void SetText(const QString& AText);

    TXMLCommentPosition Position() const { return fPosition; }
    void SetPosition(TXMLCommentPosition AValue) { fPosition = AValue; }

    void Assign(const TXMLComment& ASource);

private:
    TXMLCommentPosition fPosition = cpPreNode;
};

class TXMLCommentList
{
public:
    TXMLCommentList() = default;
    // Deep copy.
    explicit TXMLCommentList(const TXMLCommentList* AComments);
    virtual ~TXMLCommentList() = default;
    TXMLCommentList(const TXMLCommentList&) = delete;
    TXMLCommentList& operator=(const TXMLCommentList&) = delete;

    int Count() const { return int(fComments.size()); }

    // A copy of AComment; raises EXMLInvalidComment when it breaks the comment rule.
    int Add(const TXMLComment* AComment);
    // A new cpPreNode comment of the text's lines; -1 (nothing added) for a blank text.
    int Add(const QString& AComment);
    // The comment itself is inserted and owned from then on.
    void Insert(int AIndex, std::unique_ptr<TXMLComment> AComment);
    // Every comment appended to ADestination as it is (no copy, no check); this list ends empty.
    void MoveTo(TXMLCommentList& ADestination);
    // Raises std::out_of_range outside 0..Count-1.
    TXMLComment* GetComment(int Index) const;
    void SetComment(int Index, const TXMLComment* AComment);
    TXMLComment* GetCommentOnText(const QString& AText) const;
    int IndexOf(const QString& ACommentText, TFilterMode ACaseMode) const;
    void Delete(int AIndex);
    void Clear() { fComments.clear(); }

    auto begin() const { return fComments.begin(); }
    auto end() const { return fComments.end(); }

    // Raises EXMLInvalidComment for a text holding "--" or ending in "-".
    static void CheckComment(const QString& ADoubleDashText, const QString& AEndText);

private:
    void CheckIndex(int AIndex) const;

    std::vector<std::unique_ptr<TXMLComment>> fComments;
};
