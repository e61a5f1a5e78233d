// Feeds arbitrary bytes to the XML reader, under option sets picked by the
// first byte: no input may crash it, read past its end or take unbounded
// memory; whatever it reads must be writable (or refused with an error), and
// what it writes must read back to the same tree, less the characters that
// XML cannot hold, which the writer leaves out.
#include "persistence/XMLLib.h"
#include "persistence/XMLLibText.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

void Configure(TXMLLibConfig& options, uint8_t flags)
{
    options.AllowUnknownProcessingInstructions = flags & 1;
    options.KeepCRLFInNodeValues = flags & 2;
    options.NodeNameCaseInsensitive = flags & 4;
    options.AttrNameCaseInsensitive = flags & 4;
    options.EnableNodeNameValidityCheck = flags & 8;
    options.AllowAttrOnRootNode = flags & 16;
    options.WriteEOL = flags & 32;
    options.RemoveEmptyBranches = flags & 64;
    if (flags & 128) {
        options.ParserIllegalCharCounter = -1;
        options.AttributeQuoteChars.set('\'');
    }
}

// A value as the writer writes it: without the characters XML cannot hold
// (control characters, read from references or raw bytes).
QByteArray Writable(const QByteArray& AValue)
{
    QByteArray value = AValue;
    value.removeIf([](char c) { return !XMLLib::IsXMLChar(uchar(c)); });
    return value;
}

// A leaf's value as a read of its written form gives it back: a value of
// blanks alone is no value.
QByteArray Comparable(const TXMLNode* ANode)
{
    const QByteArray value = Writable(ANode->Value()->AsString());
    return XMLLib::TrimBlanks(QByteArrayView(value)).isEmpty() ? QByteArray() : value;
}

// The same element names, attributes with their values, leaf values and
// nesting. Comments, instructions, the document type and the header are no
// part of the tree, but a written form of theirs that fails to read back
// fails the read.
bool SameTree(const TXMLNode* A, const TXMLNode* B)
{
    if (A->Name() != B->Name() || A->HasAttributes() != B->HasAttributes() ||
        A->Nodes()->Count() != B->Nodes()->Count())
        return false;
    if (A->HasAttributes()) {
        const TXMLAttributeList* a = A->Attributes();
        const TXMLAttributeList* b = B->Attributes();
        if (a->Count() != b->Count())
            return false;
        for (int i = 0; i < a->Count(); ++i) {
            const TXMLAttribute* x = a->GetAttributeByIndex(i);
            const TXMLAttribute* y = b->GetAttributeByIndex(i);
            if (x->Name() != y->Name() ||
                Writable(x->Value()->AsString()) != Writable(y->Value()->AsString()))
                return false;
        }
    }
    if (!A->HasChildren())
        return Comparable(A) == Comparable(B);
    for (int i = 0; i < A->Nodes()->Count(); ++i) {
        const TXMLNode* x = A->Nodes()->GetXMLNode(i);
        const TXMLNode* y = B->Nodes()->GetXMLNode(i);
        if (!x || !y ? x != y : !SameTree(x, y))
            return false;
    }
    return true;
}

// Printable bytes as they are, the others as \xNN, so that a finding's
// report shows the markup.
QByteArray Shown(const QByteArray& AText)
{
    QByteArray shown;
    for (const char c : AText) {
        if (c >= 32 && c < 127 && c != '\\')
            shown += c;
        else
            shown += "\\x" + QByteArray::number(uchar(c), 16).rightJustified(2, '0');
    }
    return shown;
}

void Dump(const TXMLNode* ANode, int ALevel)
{
    QByteArray line(ALevel * 2, ' ');
    line += "[" + Shown(ANode->Name()) + "]";
    if (ANode->HasAttributes())
        for (const TXMLAttribute* a : *ANode->Attributes())
            line += " " + Shown(a->Name()) + "=[" + Shown(a->Value()->AsString()) + "]";
    if (!ANode->HasChildren())
        line += " value [" + Shown(ANode->Value()->AsString()) + "]";
    std::fprintf(stderr, "%s\n", line.constData());
    for (const TXMLNode* child : *ANode->Nodes())
        if (child)
            Dump(child, ALevel + 1);
}

[[noreturn]] void Fail(const char* AWhat, const QByteArray& AWritten, const TXMLNode* ARead = nullptr,
                       const TXMLNode* AReadBack = nullptr)
{
    std::fprintf(stderr, "written form %s:\n%s\n", AWhat, Shown(AWritten).constData());
    if (ARead && AReadBack) {
        std::fprintf(stderr, "read:\n");
        Dump(ARead, 0);
        std::fprintf(stderr, "read back:\n");
        Dump(AReadBack, 0);
    }
    std::abort();
}

// The deepest level of an element in the tree.
int Deepest(const TXMLNode* ANode)
{
    int deepest = ANode->Level();
    for (const TXMLNode* child : *ANode->Nodes())
        if (child)
            deepest = std::max(deepest, Deepest(child));
    return deepest;
}

// Documents nested deeper than this are written without indentation.
constexpr int IndentedLevels = 32;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size == 0)
        return 0;
    const uint8_t flags = Data[0];
    // Read where it lies, without a copy: a read past the end is caught as it is.
    const QByteArray input =
        QByteArray::fromRawData(reinterpret_cast<const char*>(Data + 1), qsizetype(Size - 1));
    TXMLLib doc;
    Configure(*doc.Options(), flags);
    bool read = false;
    try {
        read = doc.LoadFromString(input);
    } catch (const std::exception&) {
        if (doc.Root())
            std::abort();
    }
    if (XMLLib::ParseLineCounter() != 0)
        std::abort();
    if (read != (doc.Root() != nullptr))
        std::abort();
    if (!read)
        return 0;
    // The writer indents every element by its depth, so a document nested
    // hundreds of levels deep (the mutations favour them: each new depth is
    // new coverage) wrote and read back blanks in the square of its depth,
    // up to a megabyte for a few kilobytes of input. Such a document is
    // written without indentation; the shallower ones keep it.
    if (Deepest(doc.Root()) > IndentedLevels)
        doc.Options()->OutputLevelCharIndent = 0;
    QByteArray written;
    try {
        written = doc.ToString();
    } catch (const std::exception&) {
        return 0; // a tree the writer refuses (an empty name) is reported, not written
    }
    // What was written must read back under the same options, to the tree
    // the writer wrote (its preparation may have dropped empty branches).
    {
        TXMLLib again;
        Configure(*again.Options(), flags);
        try {
            if (!again.LoadFromString(written))
                Fail("reads no element", written);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            Fail("is refused", written);
        }
        if (!SameTree(doc.Root(), again.Root()))
            Fail("reads back as another tree", written, doc.Root(), again.Root());
    }
    try {
        doc.GetNodeFromPath(QString::fromLatin1(input.left(32)));
        TXMLNode* found = nullptr;
        doc.CreatePathAndNode(doc.Root()->Name() + "/x[1]/y", found);
    } catch (const std::exception&) {
    }
    return 0;
}
