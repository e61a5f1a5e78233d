/*
 * Keeps the comments of an XML element as line lists and guards the rule that a comment holds no
 * "--" and does not end in "-". TXMLComment splits text into lines and joins them again, and
 * TXMLCommentList owns its comments and tests them in both Add methods, Insert and SetComment
 * before the list changes, so a rejected comment leaves it as it was. MoveTo and the copying
 * constructor skip the test.
 */
#include "persistence/XMLLibComments.h"

#include "persistence/XMLLibErrors.h"

#include <stdexcept>

namespace {

// Trailing blanks and line breaks removed.
QString TrimmedEnd(const QString& AText)
{
    qsizetype e = AText.size();
    while (e > 0 && AText[e - 1].unicode() <= 32)
        --e;
    // Blank text gives an empty string, because e runs down to 0.
    return AText.left(e);
}

} // namespace

QString TXMLComment::Text() const
{
    QString out;
    for (const QString& line : Lines) {
        out += line;
        out += QStringLiteral("\r\n");
    }
    return out;
}

void TXMLComment::SetText(const QString& AText)
{
    Lines.clear();
    qsizetype start = 0;
    const qsizetype n = AText.size();
    qsizetype i = 0;
    while (i < n) {
        // Each break closes the line that began at start: "a", CR LF, CR LF, "b" gives "a", "" and
        // "b". CR LF is skipped as a pair, otherwise its LF would add an empty line.
        const QChar c = AText[i];
        if (c == u'\r' || c == u'\n') {
            Lines.append(AText.mid(start, i - start));
            if (c == u'\r' && i + 1 < n && AText[i + 1] == u'\n')
                ++i;
            start = ++i;
            continue;
        }
        ++i;
    }
    if (start < n)
        Lines.append(AText.mid(start));
}

void TXMLComment::Assign(const TXMLComment& ASource)
{
    Lines = ASource.Lines;
    fPosition = ASource.fPosition;
}

TXMLCommentList::TXMLCommentList(const TXMLCommentList* AComments)
{
    if (!AComments)
        return;
    for (const auto& c : AComments->fComments) {
        auto copy = std::make_unique<TXMLComment>();
        copy->Assign(*c);
        fComments.push_back(std::move(copy));
    }
}

void TXMLCommentList::CheckComment(const QString& ADoubleDashText, const QString& AEndText)
{
    if (ADoubleDashText.contains(QStringLiteral("--")))
        throw EXMLInvalidComment(QStringLiteral("Comment illegal due containing \"--\"!"));
    if (AEndText.endsWith(u'-'))
        throw EXMLInvalidComment(QStringLiteral("Comment illegal due ending with \"-\" character!"));
}

int TXMLCommentList::Add(const TXMLComment* AComment)
{
    auto copy = std::make_unique<TXMLComment>();
    if (AComment)
        copy->Assign(*AComment);
    const QString text = copy->Text();
    // Text() closes each line with CR LF, so a final "-" shows up only once the end is trimmed.
    CheckComment(text, TrimmedEnd(text));
    fComments.push_back(std::move(copy));
    return Count() - 1;
}

int TXMLCommentList::Add(const QString& AComment)
{
    if (AComment.trimmed().isEmpty())
        return -1;
    CheckComment(AComment, AComment);
    auto comment = std::make_unique<TXMLComment>();
    comment->SetText(AComment);
    fComments.push_back(std::move(comment));
    return Count() - 1;
}

void TXMLCommentList::Insert(int AIndex, std::unique_ptr<TXMLComment> AComment)
{
    if (AIndex < 0 || AIndex > Count())
        throw std::out_of_range("TXMLCommentList.Insert(): Index out of range");
    // Null stands for an empty comment, which passes the check.
    if (!AComment)
        AComment = std::make_unique<TXMLComment>();
    const QString text = TrimmedEnd(AComment->Text());
    CheckComment(text, text);
    fComments.insert(fComments.begin() + AIndex, std::move(AComment));
}

void TXMLCommentList::MoveTo(TXMLCommentList& ADestination)
{
    // Appending to the vector while looping over it would invalidate the loop.
    if (&ADestination == this)
        return;
    for (auto& c : fComments)
        ADestination.fComments.push_back(std::move(c));
    // The moved pointers are still in the vector as null entries and have to go.
    fComments.clear();
}

void TXMLCommentList::CheckIndex(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        throw std::out_of_range("TXMLCommentList: Index out of range");
}

TXMLComment* TXMLCommentList::GetComment(int Index) const
{
    CheckIndex(Index);
    return fComments[std::size_t(Index)].get();
}

void TXMLCommentList::SetComment(int Index, const TXMLComment* AComment)
{
    CheckIndex(Index);
    if (!AComment || AComment == fComments[std::size_t(Index)].get())
        return;
    const QString text = TrimmedEnd(AComment->Text());
    CheckComment(text, text);
    // The contents are copied into the existing object, so pointers obtained from GetComment stay
    // valid.
    fComments[std::size_t(Index)]->Assign(*AComment);
}

int TXMLCommentList::IndexOf(const QString& ACommentText, TFilterMode ACaseMode) const
{
    const Qt::CaseSensitivity cs = ACaseMode == fmCaseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    // The comparison uses Text(), so ACommentText must include the closing CR LF: "abc" alone does
    // not find the one-line comment "abc".
    for (std::size_t i = 0; i < fComments.size(); ++i)
        if (fComments[i]->Text().compare(ACommentText, cs) == 0)
            return int(i);
    return -1;
}

TXMLComment* TXMLCommentList::GetCommentOnText(const QString& AText) const
{
    const int i = IndexOf(AText, fmCaseSensitive);
    return i >= 0 ? fComments[std::size_t(i)].get() : nullptr;
}

void TXMLCommentList::Delete(int AIndex)
{
    CheckIndex(AIndex);
    fComments.erase(fComments.begin() + AIndex);
}
