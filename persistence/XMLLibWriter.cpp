// The writer of the XML library: the prolog and the element tree as bytes, one
// write per piece, with line ends and indentation as the options say.
#include "core/StrAdapter.h"
#include "persistence/XMLLib.h"
#include "persistence/XMLLibText.h"

#include <QIODevice>
#include <algorithm>

namespace {

// An empty result is a normal case: the callers append it unconditionally, and CommentText and the
// text branch of AppendNode then join lines without a break.
QByteArray LineEnd(const TXMLLibConfig& AOptions)
{
    if (!AOptions.WriteEOL)
        return {};
    return AOptions.WriteStandardEOL ? QByteArrayLiteral("\n") : QByteArrayLiteral("\r\n");
}

// The product is taken in 64 bits, so a large setting times a deep level cannot overflow before
// the clamp. Two characters at level 3 give 6; a negative setting gives 0.
qsizetype IndentSize(const TXMLLibConfig& AOptions, int ALevel)
{
    // Absurd settings must not make absurd allocations.
    return qsizetype(std::clamp<qint64>(qint64(AOptions.OutputLevelCharIndent) * ALevel, 0, 1 << 20));
}

void Write(QIODevice& AStream, const QByteArray& APiece)
{
    if (APiece.isEmpty())
        return;
    // A partial write counts as a failure too, not only the stream's error result.
    if (AStream.write(APiece) != APiece.size())
        throw EXMLInvalidOperation(QStringLiteral("stream write error: %1").arg(AStream.errorString()));
}

QByteArray CommentText(const TXMLComment& AComment, const TStringAdapter* AAdapter,
                       const QByteArray& ALineEnd)
{
    QString text = AComment.Text();
    // Cuts the line end that closes the text. The two characters are not checked, so the text has
    // to end in a CRLF pair.
    if (text.size() > 1)
        text.chop(2);
    if (ALineEnd != "\r\n")
        text.replace(QStringLiteral("\r\n"), QString::fromLatin1(ALineEnd));
    // Encoded before the hyphen check, so that the check sees the bytes that are written. Its
    // search resumes on the second hyphen of a pair, which catches longer runs: "---" becomes "- -
    // -".
    QByteArray out = AAdapter->StringEncode(XMLLib::WithoutNonXMLChars(text), sdtComment);
    // Lines joined without a line end can meet as "--", and a last line can
    // end in "-" once its line end is dropped: a blank between keeps the
    // comment readable, as a reader refuses both.
    for (qsizetype at = out.indexOf("--"); at >= 0; at = out.indexOf("--", at + 2))
        out.insert(at + 1, ' ');
    // A last hyphen would touch the closing mark and give "--->".
    if (out.endsWith('-'))
        out += ' ';
    return out;
}

} // namespace

void TXMLLib::SaveToStream(QIODevice& AStream)
{
    QByteArray out;
    // Everything is built before the first byte goes out: when a node name is refused, the
    // exception leaves the stream untouched.
    AppendDocument(out);
    Write(AStream, out);
}

void TXMLLib::SaveToString(QByteArray& AString)
{
    // Put together in memory in one piece, as the stream gets it.
    QByteArray out;
    AppendDocument(out);
    // Replaced only after success; an exception keeps the caller's old text.
    AString = std::move(out);
}

void TXMLLib::AppendDocument(QByteArray& AOut)
{
    // The real count is stored only after the last piece, so a missing root or an exception leaves
    // 0 here.
    fLeftOutCharacters = 0;
    if (!fRoot)
        return;
    const XMLLib::TLeftOutCount leftOut;
    // Must run before AppendNode, which is const and cannot move comments itself.
    fRoot->PrepareForWrite();
    const TXMLLibConfig& options = fOptions;
    const TStringAdapter* adapter = fRoot->StringAdapter();
    const QByteArray eol = LineEnd(options);
    // A byte order mark counts only as the very first bytes, so it precedes the header.
    if (options.WriteUnicodeBOM)
        AOut += "\xEF\xBB\xBF";
    if (options.WriteXMLHeader) {
        AOut += fPI.GetHeaderText();
        AOut += eol;
    }
    if (options.WriteXMLStyleSheets)
        for (int i = 0; i < fPI.StyleSheets()->Count(); ++i) {
            AOut += fPI.StyleSheets()->GetItem(i)->GetText();
            AOut += eol;
        }
    auto writeUnknown = [&](TXMLUnknownPIPosition APosition) {
        if (!options.AllowUnknownProcessingInstructions)
            return;
        for (const auto& pi : *fPI.Unknown())
            if (pi->Position() == APosition) {
                AOut += pi->GetText(adapter);
                AOut += eol;
            }
    };
    writeUnknown(uppPrefix);
    if (options.WriteDTD) {
        // A doctype names the root element, hence the root's name. An empty result gets no line
        // end, or a blank line would appear.
        const QByteArray dtd = fDTD.GetText(fRoot->Name(), adapter, eol);
        if (!dtd.isEmpty()) {
            AOut += dtd;
            AOut += eol;
        }
    }
    fRoot->AppendNode(AOut);
    writeUnknown(uppSuffix);
    fLeftOutCharacters = leftOut.Count();
}

// Changes the tree so that AppendNode can write it. AppendNode writes the comments inside an
// element only when that element is otherwise empty; with a value or children they are moved
// behind the element, or behind its first child when there is no value.
void TXMLNode::PrepareForWrite()
{
    if (fAttributes)
        fAttributes->PrepareForWrite();
    fNodes.PrepareForWrite();
    if (!fValue.IsNull() || HasChildren()) {
        TXMLNode* firstChild = nullptr;
        for (TXMLNode* n : fNodes)
            if (n && !firstChild)
                firstChild = n;
        // Runs backwards because Delete(i) shifts the later entries down.
        for (int i = fComments.Count() - 1; i >= 0; --i) {
            TXMLComment* c = fComments.GetComment(i);
            if (c->Position() != cpInsideNode)
                continue;
            c->SetPosition(cpPostNode);
            if (fValue.IsNull() && firstChild) {
                firstChild->fComments.Add(c);
                fComments.Delete(i);
            }
        }
    }
    // Blanks count as empty here, while AppendNode refuses only a name of length 0.
    if (XMLLib::TrimBlanks(fName).isEmpty())
        throw EXMLNodeNameInvalid(QStringLiteral("Node name can not be empty!"));
}

// Does not call PrepareForWrite: comments still marked as inside an element with a value or
// children are left out, so the tree has to be prepared first if they matter.
void TXMLNode::WriteNode(QIODevice& AStream) const
{
    // The element is put together in memory and written at once: a write per
    // piece costs more than the pieces.
    QByteArray out;
    AppendNode(out);
    Write(AStream, out);
}

void TXMLNode::AppendNode(QByteArray& AOut) const
{
    const TXMLLibConfig& options = fOptions ? *fOptions : TXMLLibConfig::Defaults();
    const QByteArray eol = LineEnd(options);
    const qsizetype indent = IndentSize(options, fLevel);
    auto comments = [&](TXMLCommentPosition APosition, qsizetype AIndent) {
        for (const auto& c : fComments)
            if (c->Position() == APosition) {
                AOut.append(AIndent, ' ');
                AOut += "<!--";
                AOut += CommentText(*c, fStringAdapter, eol);
                AOut += "-->";
                AOut += eol;
            }
    };

    // Stays false when comments are switched off, so an element holding nothing but such a comment
    // can still take the short form.
    bool hasInside = false;
    if (options.WriteComments) {
        for (const auto& c : fComments)
            hasInside = hasInside || c->Position() == cpInsideNode;
        comments(cpPreNode, indent);
    }
    if (fName.isEmpty())
        throw EXMLNodeNameInvalid(QStringLiteral("node name can not be empty!"));

    AOut.append(indent, ' ');
    AOut += '<';
    AOut += fName;
    if (HasAttributes()) {
        AOut += ' ';
        fAttributes->AppendAttributes(AOut, fStringAdapter);
    }
    auto closeTag = [&] {
        AOut += "</";
        AOut += fName;
        AOut += '>';
    };
    if (!HasChildren() && fValue.IsNull()) {
        if (options.WriteEmptyNodesInFullForm || hasInside) {
            AOut += '>';
            if (hasInside) {
                AOut += eol;
                comments(cpInsideNode, IndentSize(options, fLevel + 1));
                AOut.append(indent, ' ');
            }
            closeTag();
        } else {
            AOut += " />";
        }
        AOut += eol;
    } else if (!HasChildren()) {
        AOut += '>';
        const bool cdata = fValue.UseCDATA() && options.WriteCDATA;
        // The <br /> option wins over CDATA, because inside a section the tag would be read as
        // plain characters.
        if (cdata && !options.WriteAdditionalBRTagOnValueLF) {
            const QByteArray value = XMLLib::EncodeText(fStringAdapter, fValue.AsString(), sdtCDATA);
            AOut += "<![CDATA[";
            // The closing mark inside the value would end the section early.
            AOut += XMLLib::ReplaceNoCase(value, "]]>", "]]&gt;");
            AOut += "]]>";
        } else {
            // Text outside a CDATA section always gets its entities, so markup in
            // a value can never break the document.
            QByteArray value = XMLLib::EncodeText(fStringAdapter, fValue.AsString(), sdtNodeValue);
            // Done after the encoding, so the inserted <br /> keeps its angle brackets. CRLF is
            // first reduced to LF so that no stray CR remains: with CRLF line ends and the option
            // on, "a\r\nb" becomes "a<br />\r\nb".
            if (value.contains('\n')) {
                value.replace("\r\n", "\n");
                value.replace("\n", options.WriteAdditionalBRTagOnValueLF ? "<br />" + eol : eol);
            }
            AOut += value;
        }
        // No line end or indentation stands between the value and its tags, as a reader would take
        // it for part of the value.
        closeTag();
        AOut += eol;
    } else {
        AOut += '>';
        AOut += eol;
        for (const TXMLNode* child : fNodes)
            if (child)
                child->AppendNode(AOut);
        AOut.append(indent, ' ');
        closeTag();
        AOut += eol;
    }
    if (options.WriteComments)
        comments(cpPostNode, indent);
}
