// The reader of the XML library: one forward pass over a byte range in memory.
// It is tolerant (it stops quietly where it cannot go on) and strict only where
// its messages say so. Every scan stops at the end of the range.
#include "core/StrAdapter.h"
#include "persistence/XMLLib.h"
#include "persistence/XMLLibText.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

using XMLLib::StartsWithNoCase;

namespace {

// Deeper documents are refused rather than read on the stack.
constexpr int kMaxDepth = 512;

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

// The library's own scans (memchr) instead of byte loops: they are faster on
// real files and, under a fuzzer, not traced byte by byte.
const char* Find(const char* p, const char* end, char c)
{
    const void* found = p < end ? std::memchr(p, c, std::size_t(end - p)) : nullptr;
    return found ? static_cast<const char*>(found) : end;
}

void CountLines(const char* p, const char* end)
{
    for (p = Find(p, end, '\n'); p < end; p = Find(p + 1, end, '\n'))
        XMLLib::CountLine();
}

// Bytes above 127, eight at a time.
qsizetype CountHighBytes(const char* p, const char* end)
{
    constexpr quint64 high = 0x8080808080808080ull;
    qsizetype n = 0;
    for (; end - p >= 8; p += 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        n += std::popcount(word & high);
    }
    for (; p < end; ++p)
        n += static_cast<unsigned char>(*p) > 127 ? 1 : 0;
    return n;
}

// The bytes of AText without AChars' bytes, in AScratch; AText itself when it
// holds none of them.
QByteArrayView WithoutChars(QByteArrayView AText, const char* AChars, QByteArray& AScratch)
{
    const auto removed = [AChars](char c) { return c != 0 && std::strchr(AChars, c); };
    const char* end = AText.data() + AText.size();
    bool any = false;
    for (const char* c = AChars; *c && !any; ++c)
        any = Find(AText.data(), end, *c) < end;
    if (!any)
        return AText;
    AScratch.clear();
    AScratch.reserve(AText.size());
    for (char c : AText)
        if (!removed(c))
            AScratch.append(c);
    return AScratch;
}

// A view as a byte array without a copy; only for calls that keep nothing of it.
QByteArray Borrowed(QByteArrayView AText)
{
    return QByteArray::fromRawData(AText.data(), AText.size());
}

} // namespace

bool TXMLLib::ParseDocument(const char* ABegin, const char* AEnd)
{
    XMLLib::TParseLineScope lineScope;
    XMLLib::TNameCacheScope names;
    fEncodingIDPreselection.clear();
    SetRoot(new TXMLNode(nullptr));
    fDTD.Clear();
    fPI.Clear();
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
        // The document type is written with the root's name, and its reader
        // takes a name up to "[" or NUL: such a root would not read back.
        if (result && fDTD.Location() != delNoDTD &&
            (fRoot->Name().contains('[') || fRoot->Name().contains('\0')))
            throw EXMLInvalidDTD(QStringLiteral("document type for a root named \"%1\" is not supported")
                                     .arg(XMLLib::Text(fRoot->Name())));
        if (!result)
            FreeRoot();
        return result;
    } catch (...) {
        FreeRoot();
        throw;
    }
}

QByteArrayView TXMLNode::ParseProlog(const char*& APos, const char* AEnd, QByteArray& AScratch,
                                     TXMLCommentList* AComments, bool* AMarkup)
{
    const TXMLLibConfig& options = fOptions ? *fOptions : TXMLLibConfig::Defaults();
    const char*& p = APos;
    int illegal = 0;
    for (;;) {
        // Text outside markup is skipped; too many bytes above 127 in it
        // tell a file that is no XML.
        const char* text = p;
        p = Find(p, AEnd, '<');
        if (options.ParserIllegalCharCounter >= 0) {
            const qsizetype high = CountHighBytes(text, p);
            illegal += int(std::min<qsizetype>(high, INT_MAX - illegal));
            if (high > 0 && illegal >= options.ParserIllegalCharCounter)
                throw EXMLInvalidFile(QStringLiteral("invalid file!"));
        }
        CountLines(text, p);
        if (p >= AEnd)
            return {};
        // Comments, instructions and document types all start "<!" or "<?";
        // a tag needs none of the checks below.
        if (AEnd - p < 2 || (p[1] != '!' && p[1] != '?'))
            break;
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
            if (AMarkup)
                *AMarkup = true;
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
            if (AMarkup)
                *AMarkup = true;
            if (fDTD)
                fDTD->Parse(this, p, AEnd);
            else
                p += 9;
            continue;
        }
        break;
    }
    // The tag runs to its first ">" (or the end).
    const char* start = p;
    p = Find(p, AEnd, '>');
    if (p < AEnd)
        ++p;
    CountLines(start, p);
    const QByteArrayView tag(start, p - start);
    return tag.size() > 1 ? WithoutChars(tag, "\t\n\r", AScratch) : tag;
}

void TXMLNode::ParseTag(QByteArrayView ATag)
{
    const qsizetype blank = ATag.indexOf(' ');
    // Other blanks (control bytes) before the first space do not belong to the
    // name either, as they do not at the end of a tag without attributes:
    // written back, the name would not match its closing tag.
    const QByteArrayView name = XMLLib::TrimBlanks(blank < 0 ? ATag : ATag.first(blank));
    // A name that starts as markup does (after blanks that follow "<", or a
    // CDATA section read as a tag after text) would be written back as an
    // instruction, a comment, a CDATA section or a document type, and one
    // that ends in "/" (attributes followed) as an empty element: it is
    // refused under either name rule.
    if (name.startsWith("![CDATA["))
        throw EXMLNodeNameInvalid(
            XMLLib::WithLine(QStringLiteral("a CDATA section after text or an element is not supported")));
    const bool markup = name.startsWith('?') || name.startsWith('!') || name.endsWith('/');
    if (markup || !IsValidNodeName(Borrowed(name)))
        throw EXMLNodeNameInvalid(
            QStringLiteral("node name \"%1\" is invalid!").arg(XMLLib::Text(name.toByteArray())));
    fName = XMLLib::SharedName(name);
    if (blank < 0)
        return;
    TXMLAttributeList* attributes = OwnAttributes();
    attributes->Clear();
    attributes->SetAttributesAsString(Borrowed(ATag.sliced(blank)), fStringAdapter);
}

QByteArrayView TXMLNode::ReadValue(const char*& APos, const char* AEnd, bool& ACDATA)
{
    const char* start = APos;
    ACDATA = false;
    // The first byte that is no blank, counting the lines passed.
    APos = XMLLib::SkipBlanks(start, AEnd);
    CountLines(start, APos);
    const char c = APos < AEnd ? *APos : 0;
    if (c == '<' && StartsWithNoCase(APos, AEnd, "<![CDATA[")) {
        const char* from = APos + 9;
        const char* close = Find(from, AEnd, ']');
        while (close < AEnd && !(AEnd - close >= 3 && close[1] == ']' && close[2] == '>'))
            close = Find(close + 1, AEnd, ']');
        if (close >= AEnd) {
            APos = AEnd;
            return {};
        }
        APos = close + 3;
        ACDATA = true;
        return QByteArrayView(from, close - from);
    }
    const char* stop = Find(start, AEnd, '<');
    APos = stop;
    return QByteArrayView(start, stop - start);
}

void TXMLNode::CheckDepth() const
{
    if (fLevel >= kMaxDepth)
        throw EXMLInvalidFile(
            QStringLiteral("invalid file! (elements nested deeper than %1 levels)").arg(kMaxDepth));
}

namespace {

// The name ParseElement reads from a tag: without its first and last byte
// ("<" and, unless the input ended first, ">"), a final "/" and attributes.
QByteArrayView TagName(QByteArrayView ATag)
{
    QByteArrayView inner =
        XMLLib::TrimBlanks(ATag.size() > 2 ? ATag.sliced(1, ATag.size() - 2) : QByteArrayView());
    if (inner.endsWith('/'))
        inner.chop(1);
    const qsizetype blank = inner.indexOf(' ');
    return XMLLib::TrimBlanks(blank < 0 ? inner : inner.first(blank));
}

} // namespace

bool TXMLNode::IsClosingTag(QByteArrayView ATag) const
{
    // "</" and ">" are the same under either name rule.
    if (ATag.size() == fName.size() + 3 && ATag.startsWith("</") && ATag.endsWith('>') &&
        XMLLib::SameNodeName(fOptions, ATag.sliced(2, fName.size()), fName))
        return true;
    // Any tag that would read as an element named "/" and this name closes
    // it too ("</a >", "<\x01/a>", a tag cut off by the end): as a child, it
    // would be written as this element's closing tag and read back otherwise.
    const char* end = ATag.data() + ATag.size();
    const char* slash = ATag.size() > 1 ? XMLLib::SkipBlanks(ATag.data() + 1, end) : end;
    if (slash == end || *slash != '/')
        return false;
    const QByteArrayView name = TagName(ATag);
    return name.size() == fName.size() + 1 && XMLLib::SameNodeName(fOptions, name.sliced(1), fName);
}

bool TXMLNode::ParseNode(const char*& APos, const char* AEnd)
{
    if (APos >= AEnd)
        return false;
    CheckDepth();
    QByteArray scratch;
    const QByteArrayView tag = ParseProlog(APos, AEnd, scratch, &fComments);
    return ParseElement(tag, APos, AEnd);
}

bool TXMLNode::ParseElement(QByteArrayView ATag, const char*& APos, const char* AEnd)
{
    const QByteArrayView tag = XMLLib::TrimBlanks(ATag);
    if (tag.isEmpty())
        return false;
    XMLLib::CountParsedItem();
    const QByteArrayView inner =
        XMLLib::TrimBlanks(tag.size() > 2 ? tag.sliced(1, tag.size() - 2) : QByteArrayView());
    if (inner.endsWith('/')) {
        ParseTag(inner.chopped(1));
    } else {
        ParseTag(inner);
        bool cdata = false;
        QByteArray scratch;
        QByteArrayView value = ReadValue(APos, AEnd, cdata);
        if (!cdata && !(fOptions && fOptions->KeepCRLFInNodeValues))
            value = WithoutChars(value, "\r\n", scratch);
        if (!XMLLib::TrimBlanks(value).isEmpty()) {
            const QByteArray text = XMLLib::ReplaceNoCase(value.toByteArray(), "]]&gt;", "]]>");
            fValue.SetAsString(XMLLib::DecodeText(fStringAdapter, text, cdata ? sdtCDATA : sdtNodeValue));
            fValue.SetOptions(fOptions);
            fValue.SetUseCDATA(cdata);
        }
        for (;;) {
            const char* remembered = APos;
            TXMLCommentList comments;
            bool markup = false;
            const QByteArrayView next =
                XMLLib::TrimBlanks(ParseProlog(APos, AEnd, scratch, &comments, &markup));
            if (IsClosingTag(next)) {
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
            // It takes this element's options as it joins its children.
            auto* child = new TXMLNode(this, TReadChild{});
            bool parsed = false;
            if (markup) {
                // The root took a processing instruction or document type that
                // an element may not hold: the child reads the same bytes again
                // and refuses them.
                APos = remembered;
                parsed = child->ParseNode(APos, AEnd);
            } else if (remembered < AEnd) {
                // The child's tag and the comments before it are read already.
                child->CheckDepth();
                comments.MoveTo(child->fComments);
                parsed = child->ParseElement(next, APos, AEnd);
            }
            if (!parsed) {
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
