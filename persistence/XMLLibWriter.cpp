// The writer of the XML library: the prolog and the element tree as bytes, one
// write per piece, with line ends and indentation as the options say.
#include "core/StrAdapter.h"
#include "persistence/XMLLib.h"
#include "persistence/XMLLibText.h"

#include <QIODevice>
#include <algorithm>

namespace {

QByteArray LineEnd(const TXMLLibConfig& AOptions)
{
    if (!AOptions.WriteEOL)
        return {};
    return AOptions.WriteStandardEOL ? QByteArray("\n") : QByteArray("\r\n");
}

QByteArray Indent(const TXMLLibConfig& AOptions, int ALevel)
{
    // Absurd settings must not make absurd allocations.
    const qint64 blanks = std::clamp<qint64>(qint64(AOptions.OutputLevelCharIndent) * ALevel, 0, 1 << 20);
    return QByteArray(qsizetype(blanks), ' ');
}

void Write(QIODevice& AStream, const QByteArray& APiece)
{
    if (APiece.isEmpty())
        return;
    if (AStream.write(APiece) != APiece.size())
        throw EXMLInvalidOperation(QStringLiteral("stream write error: %1").arg(AStream.errorString()));
}

QByteArray CommentText(const TXMLComment& AComment, const TStringAdapter* AAdapter,
                       const QByteArray& ALineEnd)
{
    QString text = AComment.Text();
    if (text.size() > 1)
        text.chop(2);
    if (ALineEnd != "\r\n")
        text.replace(QStringLiteral("\r\n"), QString::fromLatin1(ALineEnd));
    return AAdapter->StringEncode(text, sdtComment);
}

} // namespace

void TXMLLib::SaveToStream(QIODevice& AStream)
{
    if (!fRoot)
        return;
    fRoot->PrepareForWrite();
    const TXMLLibConfig& options = *fOptions;
    const TStringAdapter* adapter = fRoot->StringAdapter();
    const QByteArray eol = LineEnd(options);
    if (options.WriteUnicodeBOM)
        Write(AStream, "\xEF\xBB\xBF");
    if (options.WriteXMLHeader)
        Write(AStream, fPI->GetHeaderText() + eol);
    if (options.WriteXMLStyleSheets)
        for (int i = 0; i < fPI->StyleSheets()->Count(); ++i)
            Write(AStream, fPI->StyleSheets()->GetItem(i)->GetText() + eol);
    auto writeUnknown = [&](TXMLUnknownPIPosition APosition) {
        if (!options.AllowUnknownProcessingInstructions)
            return;
        for (const auto& pi : *fPI->Unknown())
            if (pi->Position() == APosition)
                Write(AStream, pi->GetText(adapter) + eol);
    };
    writeUnknown(uppPrefix);
    if (options.WriteDTD) {
        const QByteArray dtd = fDTD->GetText(fRoot->Name(), adapter, eol);
        if (!dtd.isEmpty())
            Write(AStream, dtd + eol);
    }
    fRoot->WriteNode(AStream);
    writeUnknown(uppSuffix);
}

void TXMLNode::PrepareForWrite()
{
    fAttributes->PrepareForWrite();
    fNodes.PrepareForWrite();
    if (!fValue.IsNull() || HasChildren()) {
        TXMLNode* firstChild = nullptr;
        for (TXMLNode* n : fNodes)
            if (n && !firstChild)
                firstChild = n;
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
    if (XMLLib::TrimBlanks(fName).isEmpty())
        throw EXMLNodeNameInvalid(QStringLiteral("Node name can not be empty!"));
}

void TXMLNode::WriteNode(QIODevice& AStream) const
{
    const TXMLLibConfig& options = fOptions ? *fOptions : TXMLLibConfig::Defaults();
    const QByteArray eol = LineEnd(options);
    const QByteArray indent = Indent(options, fLevel);
    auto comments = [&](TXMLCommentPosition APosition, const QByteArray& AIndent) {
        QByteArray out;
        for (const auto& c : fComments)
            if (c->Position() == APosition)
                out += AIndent + "<!--" + CommentText(*c, fStringAdapter, eol) + "-->" + eol;
        return out;
    };

    bool hasInside = false;
    if (options.WriteComments) {
        for (const auto& c : fComments)
            hasInside = hasInside || c->Position() == cpInsideNode;
        for (const auto& c : fComments)
            if (c->Position() == cpPreNode)
                Write(AStream, indent + "<!--" + CommentText(*c, fStringAdapter, eol) + "-->" + eol);
    }
    if (fName.isEmpty())
        throw EXMLNodeNameInvalid(QStringLiteral("node name can not be empty!"));

    QByteArray tag = indent + '<' + fName;
    if (HasAttributes())
        tag += ' ' + fAttributes->GetAttributesAsString(fStringAdapter);
    if (!HasChildren() && fValue.IsNull()) {
        if (options.WriteEmptyNodesInFullForm || hasInside) {
            tag += '>';
            if (hasInside)
                tag += eol + comments(cpInsideNode, Indent(options, fLevel + 1)) + indent;
            tag += "</" + fName + '>';
        } else {
            tag += " />";
        }
        Write(AStream, tag + eol);
    } else if (!HasChildren()) {
        QByteArray value;
        const bool cdata = fValue.UseCDATA() && options.WriteCDATA;
        if (cdata && !options.WriteAdditionalBRTagOnValueLF) {
            value = XMLLib::EncodeText(fStringAdapter, fValue.AsString(), sdtCDATA);
            value = "<![CDATA[" + XMLLib::ReplaceNoCase(value, "]]>", "]]&gt;") + "]]>";
        } else {
            // Text outside a CDATA section always gets its entities, so markup in
            // a value can never break the document.
            value = XMLLib::EncodeText(fStringAdapter, fValue.AsString(), sdtNodeValue);
            value.replace("\r\n", "\n");
            value.replace("\n", options.WriteAdditionalBRTagOnValueLF ? "<br />" + eol : eol);
        }
        Write(AStream, tag + '>' + value + "</" + fName + '>' + eol);
    } else {
        Write(AStream, tag + '>' + eol);
        for (const TXMLNode* child : fNodes)
            if (child)
                child->WriteNode(AStream);
        Write(AStream, indent + "</" + fName + '>' + eol);
    }
    if (options.WriteComments)
        Write(AStream, comments(cpPostNode, indent));
}
