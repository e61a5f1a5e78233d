// The reader of the XML library: one forward pass over a byte range in memory.
// It is tolerant (it stops quietly where it cannot go on) and strict only where
// its messages say so. Every scan stops at the end of the range.
#include "core/StrAdapter.h"
#include "persistence/XMLLib.h"
#include "persistence/XMLLibText.h"

#include <cstring>

using XMLLib::StartsWithNoCase;

namespace {

// Deeper documents are refused rather than read on the stack.
constexpr int kMaxDepth = 512;

// The next significant byte, or 0 at the end.
char ReadChar(const char*& p, const char* end, bool keepBlank, bool keepControl)
{
    while (p < end) {
        auto c = static_cast<unsigned char>(*p++);
        if (c == '\n')
            XMLLib::CountLine();
        const bool control = c == '\t' || c == '\n' || c == '\r';
        if (control && !keepControl)
            c = ' ';
        if (c > 32 || (c == ' ' && keepBlank) || (control && keepControl))
            return char(c);
    }
    return 0;
}

// The position of AWhat from APos on, counting the line feeds passed; the end
// when it is missing.
const char* FindCounting(const char* p, const char* end, const char* what)
{
    const std::size_t n = qstrlen(what);
    for (; p < end; ++p) {
        if (std::size_t(end - p) >= n && std::memcmp(p, what, n) == 0)
            return p;
        if (*p == '\n')
            XMLLib::CountLine();
    }
    return end;
}

} // namespace

bool TXMLLib::ParseDocument(const char* ABegin, const char* AEnd)
{
    XMLLib::TParseLineScope lineScope;
    fEncodingIDPreselection.clear();
    SetRoot(new TXMLNode(nullptr));
    fDTD->Clear();
    fPI->Clear();
    // A failed read leaves no root, but what the prolog objects took stays.
    try {
        const char* p = ABegin;
        bool result = false;
        if (p < AEnd) {
            const auto* u = reinterpret_cast<const unsigned char*>(p);
            const qsizetype n = AEnd - p;
            if (n >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) {
                p += 3;
                fRoot->SetEncodingID("UTF-8");
            } else if ((n >= 2 && ((u[0] == 0xFE && u[1] == 0xFF) || (u[0] == 0xFF && u[1] == 0xFE))) ||
                       (n >= 4 && u[0] == 0 && u[1] == 0 && u[2] == 0xFE && u[3] == 0xFF)) {
                throw ESAWrongEncodingException(
                    QStringLiteral("UTF-16/UTF-32 are not supported by this library"));
            }
            result = fRoot->ParseNode(p, AEnd);
        }
        if (!result)
            FreeRoot();
        return result;
    } catch (...) {
        FreeRoot();
        throw;
    }
}

void TXMLNode::ParseProlog(const char*& APos, const char* AEnd, QByteArray& ATag, TXMLCommentList* AComments)
{
    const TXMLLibConfig& options = fOptions ? *fOptions : TXMLLibConfig::Defaults();
    const char*& p = APos;
    int illegal = 0;
    ATag.clear();
    for (;;) {
        while (p < AEnd && *p != '<') {
            if (static_cast<unsigned char>(*p) > 127 && options.ParserIllegalCharCounter >= 0 &&
                ++illegal >= options.ParserIllegalCharCounter)
                throw EXMLInvalidFile(QStringLiteral("invalid file!"));
            if (*p == '\n')
                XMLLib::CountLine();
            ++p;
        }
        if (p >= AEnd)
            return;
        if (StartsWithNoCase(p, AEnd, "<!--")) {
            const char* start = p + 4;
            const char* close = FindCounting(start, AEnd, "-->");
            if (close >= AEnd) {
                p = AEnd;
                continue;
            }
            const QByteArray text(start, close - start);
            p = close + 3;
            if (AComments) {
                const QString comment = fStringAdapter->StringDecode(text, sdtComment);
                if (!comment.trimmed().isEmpty())
                    XMLLib::CountParsedItem();
                AComments->Add(comment);
            }
            continue;
        }
        if (StartsWithNoCase(p, AEnd, "<?")) {
            if (fParent)
                throw EXMLInvalidProcessingInstructions(
                    QStringLiteral("invalid processing instructions position"));
            const char* start = p + 2;
            const char* close = FindCounting(start, AEnd, "?>");
            if (close >= AEnd) {
                p = AEnd;
                continue;
            }
            p = close + 2;
            if (fPI)
                fPI->AddFromText(this, XMLLib::TrimBlanks(QByteArray(start, close - start)), fName.isEmpty());
            continue;
        }
        if (StartsWithNoCase(p, AEnd, "<!DOCTYPE")) {
            if (fParent)
                throw EXMLInvalidDTD(QStringLiteral("invalid document type description"));
            if (fDTD)
                fDTD->Parse(this, p, AEnd);
            else
                p += 9;
            continue;
        }
        break;
    }
    const char* start = p;
    char c = 0;
    do
        c = ReadChar(p, AEnd, true, false);
    while (c != 0 && c != '>');
    ATag = QByteArray(start, p - start);
    if (ATag.size() > 1)
        ATag = XMLLib::RemoveChars(ATag, "\t\n\r");
}

void TXMLNode::ParseTag(const QByteArray& ATag)
{
    const qsizetype blank = ATag.indexOf(' ');
    const QByteArray name = blank < 0 ? ATag : ATag.left(blank);
    if (!IsValidNodeName(name))
        throw EXMLNodeNameInvalid(QStringLiteral("node name \"%1\" is invalid!").arg(XMLLib::Text(name)));
    fName = name;
    if (blank < 0)
        return;
    fAttributes->Clear();
    fAttributes->SetAttributesAsString(ATag.mid(blank), fStringAdapter);
}

void TXMLNode::ReadValue(const char*& APos, const char* AEnd, QByteArray& AValue, bool& ACDATA)
{
    const char* start = APos;
    ACDATA = false;
    const char c = ReadChar(APos, AEnd, false, false);
    if (c != 0)
        --APos;
    if (c == '<' && StartsWithNoCase(APos, AEnd, "<![CDATA[")) {
        const char* from = APos + 9;
        const char* close = from;
        while (close < AEnd && !(AEnd - close >= 3 && close[0] == ']' && close[1] == ']' && close[2] == '>'))
            ++close;
        if (close >= AEnd) {
            AValue.clear();
            APos = AEnd;
            return;
        }
        AValue = QByteArray(from, close - from);
        APos = close + 3;
        ACDATA = true;
        return;
    }
    const char* stop = start;
    while (stop < AEnd && *stop != '<')
        ++stop;
    AValue = QByteArray(start, stop - start);
    APos = stop;
}

bool TXMLNode::ParseNode(const char*& APos, const char* AEnd)
{
    if (APos >= AEnd)
        return false;
    if (fLevel >= kMaxDepth)
        throw EXMLInvalidFile(
            QStringLiteral("invalid file! (elements nested deeper than %1 levels)").arg(kMaxDepth));
    QByteArray tag;
    ParseProlog(APos, AEnd, tag, &fComments);
    tag = XMLLib::TrimBlanks(tag);
    if (tag.isEmpty())
        return false;
    XMLLib::CountParsedItem();
    const QByteArray inner = XMLLib::TrimBlanks(tag.mid(1, tag.size() - 2));
    if (inner.endsWith('/')) {
        ParseTag(inner.left(inner.size() - 1));
    } else {
        ParseTag(inner);
        QByteArray value;
        bool cdata = false;
        ReadValue(APos, AEnd, value, cdata);
        if (!cdata && !(fOptions && fOptions->KeepCRLFInNodeValues))
            value = XMLLib::RemoveChars(value, "\r\n");
        if (!XMLLib::TrimBlanks(value).isEmpty()) {
            value = XMLLib::ReplaceNoCase(value, "]]&gt;", "]]>");
            fValue.SetAsString(XMLLib::DecodeText(fStringAdapter, value, cdata ? sdtCDATA : sdtNodeValue));
            fValue.SetOptions(fOptions);
            fValue.SetUseCDATA(cdata);
        }
        const QByteArray closing = "</" + fName + ">";
        for (;;) {
            const char* remembered = APos;
            TXMLCommentList comments;
            QByteArray next;
            ParseProlog(APos, AEnd, next, &comments);
            next = XMLLib::TrimBlanks(next);
            if (XMLLib::SameNodeName(fOptions, next, closing)) {
                TXMLNode* last = fNodes.Last();
                for (const auto& c : comments) {
                    c->SetPosition(fNodes.Count() == 0 ? cpInsideNode : cpPostNode);
                    if (fNodes.Count() == 0)
                        fComments.Add(c.get());
                    else if (last)
                        last->fComments.Add(c.get());
                }
                break;
            }
            APos = remembered;
            auto* child = new TXMLNode(this);
            child->SetOptions(fOptions);
            if (!child->ParseNode(APos, AEnd)) {
                delete child;
                break;
            }
            if (APos >= AEnd)
                break;
        }
    }
    if (!fParent) {
        QByteArray ignored;
        ParseProlog(APos, AEnd, ignored, &fComments);
    }
    return true;
}
