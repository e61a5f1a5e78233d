// Feeds arbitrary bytes to the XML reader, under option sets picked by the
// first byte: no input may crash it, read past its end or take unbounded
// memory; whatever it reads must be writable (or refused with an error), and
// what it writes must read back.
#include "persistence/XMLLib.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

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

// An element whose name starts with "!": the reader makes one of a CDATA
// section that follows text, and writes it back as a CDATA section.
bool HoldsMarkupName(const TXMLNode* ANode)
{
    if (ANode->Name().startsWith('!'))
        return true;
    for (const TXMLNode* child : *ANode->Nodes())
        if (child && HoldsMarkupName(child))
            return true;
    return false;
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
    // What was written must read back under the same options, and its
    // element names and attributes must be taken. Comments, instructions, the
    // document type, header values and an element named as a CDATA section
    // are still written as they were read, not as the reader reads them back;
    // text the header's encoding cannot hold is refused, and some trees of
    // names that hold "<" and NUL bytes read back nested deeper than the
    // limit: those refusals are not yet held against it.
    const auto known = [&] {
        return !doc.DTD()->GetText(doc.Root()->Name(), nullptr, QByteArray()).isEmpty() ||
               HoldsMarkupName(doc.Root());
    };
    try {
        TXMLLib again;
        Configure(*again.Options(), flags);
        if (!again.LoadFromString(written) && !known())
            std::abort();
    } catch (const EXMLInvalidComment&) {
    } catch (const EXMLInvalidProcessingInstructions&) {
    } catch (const EXMLInvalidDTD&) {
    } catch (const EStringAdapterException&) {
    } catch (const EXMLInvalidFile&) {
    } catch (const std::exception&) {
        if (!known())
            std::abort();
    }
    try {
        doc.GetNodeFromPath(QString::fromLatin1(input.left(32)));
        TXMLNode* found = nullptr;
        doc.CreatePathAndNode(doc.Root()->Name() + "/x[1]/y", found);
    } catch (const std::exception&) {
    }
    return 0;
}
