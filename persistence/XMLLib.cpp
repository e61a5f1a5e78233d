/*
 * Holds one XML tree under a single root node and loads, searches, copies and saves it. Root
 * changes run through SetRoot, FreeRoot and ForgetRoot, which keep the root's pointers into the
 * document and the document's adapter pointer in step. The loaders collect the bytes, hold them to
 * MaxDocumentSize and hand them to ParseDocument as a begin and an end pointer. Path lookups match
 * the first segment against the root and leave the rest to the root's GetNode. An encoding set
 * before there is a root is kept and applied when one is set.
 */
#include "persistence/XMLLib.h"

#include "core/StrAdapter.h"
#include "persistence/XMLLibText.h"
#include "platform/FileSystem.h"

#include <QBuffer>
#include <QFileInfo>

using XMLLib::ByteText;
using XMLLib::Text;

TXMLLib::TXMLLib()
{
    // Documents are written on one line unless the caller switches line ends on.
    fOptions.WriteEOL = false;
}

TXMLLib::~TXMLLib()
{
    FreeRoot();
}

// Lets go of the root without deleting it. The adapter goes as well, because it belongs to the
// root and fPI must not keep pointing at it.
void TXMLLib::ForgetRoot()
{
    fRoot = nullptr;
    fPI.SetStringAdapter(nullptr);
}

void TXMLLib::FreeRoot()
{
    TXMLNode* root = fRoot;
    ForgetRoot();
    if (root) {
        // SetRoot pointed these two at members of this document, not at heap objects of the node.
        // They are cut before the delete so that the node's destructor cannot reach them.
        root->fPI = nullptr;
        root->fDTD = nullptr;
        delete root;
    }
}

void TXMLLib::SetRoot(TXMLNode* V)
{
    if (V == fRoot)
        return;
    if (V) {
        // Out of its tree (or its other document) first, so that freeing the
        // old root cannot take it along and nothing owns it twice.
        if (V->Parent())
            V->SetParent(nullptr);
        else
            V->ReleaseFromDocument();
    }
    FreeRoot();
    if (!V) {
        // Removing the root empties fPI and fDTD too, while replacing it with another node keeps
        // their content.
        fPI.Clear();
        fDTD.Clear();
        return;
    }
    QString id = fEncodingIDPreselection;
    if (V->fOptions && V->fOptions != &fOptions) {
        // A root that still carries another document's options keeps its own encoding instead of
        // the preselection. The ID is copied before the new adapter is assigned, since that
        // assignment destroys the adapter V owned until then.
        id = V->fStringAdapter->EncodingID();
        V->fOwnStringAdapter = std::make_unique<TStringAdapter>(id.trimmed(), fOptions.StringAdapter());
        V->fStringAdapter = V->fOwnStringAdapter.get();
    }
    fRoot = V;
    V->SetOptions(&fOptions);
    V->fPI = &fPI;
    V->fDTD = &fDTD;
    fPI.SetStringAdapter(V->fStringAdapter);
    V->SetEncodingID(ByteText(id));
}

QString TXMLLib::EncodingID() const
{
    if (fRoot)
        return fRoot->fStringAdapter->EncodingID();
    return fEncodingIDPreselection.isEmpty() ? QStringLiteral("UTF-8") : fEncodingIDPreselection;
}

void TXMLLib::SetEncodingID(const QString& AValue)
{
    // An encoding no adapter serves is refused before anything changes, so that
    // it cannot stick to the document and fail every later read or new root.
    if (!TStringAdapter::IsCodingAvailable(AValue.trimmed()))
        TStringAdapter::FindAdapter(AValue.trimmed(), nullptr); // raises the adapter's error
    // Kept even when a root exists, because SetRoot starts from it for the next one.
    fEncodingIDPreselection = AValue;
    if (fRoot)
        fRoot->SetEncodingID(ByteText(AValue));
}

bool TXMLLib::CreatePathAndNode(const QString& APath, TXMLNode*& ADestNode, int ASubIndex)
{
    ADestNode = nullptr;
    QByteArray segment;
    QByteArray rest;
    // With "/" as separator, "Root/Items/Item" gives the segment "Root" and the rest "Items/Item".
    // In an empty document the segment names the new root; otherwise it has to match the present
    // one, or the call throws with ADestNode still null.
    XMLLib::SplitFirstSegment(ByteText(APath), ByteText(QString(fOptions.NodePathSeparator)).at(0), segment,
                              rest);
    if (fRoot) {
        if (!XMLLib::SameNodeName(&fOptions, fRoot->Name(), segment))
            throw EXMLInvalidNodePath(QStringLiteral("More than one root node is not allowed"));
    } else {
        SetRoot(new TXMLNode(nullptr));
        fRoot->SetName(segment);
    }
    ADestNode = XMLLib::TrimBlanks(rest).isEmpty() ? fRoot : fRoot->GetNode(rest, nhCreateNode, ASubIndex);
    return true;
}

// The reading counterpart of CreatePathAndNode: it creates nothing, and a root of another name
// gives null instead of an exception.
TXMLNode* TXMLLib::GetNodeFromPath(const QString& APath, int ASubIndex) const
{
    if (!fRoot)
        return nullptr;
    QByteArray segment;
    QByteArray rest;
    XMLLib::SplitFirstSegment(ByteText(APath), ByteText(QString(fOptions.NodePathSeparator)).at(0), segment,
                              rest);
    if (!XMLLib::SameNodeName(&fOptions, fRoot->Name(), segment))
        return nullptr;
    return rest.isEmpty() ? fRoot : fRoot->GetNode(rest, nhReturnNil, ASubIndex);
}

QString TXMLLib::GetNodeValue(const QString& ANodePath, const QString& ADefaultValue) const
{
    const TXMLNode* node = GetNodeFromPath(ANodePath, -1);
    // A node with children has no single text, so the default is returned. A node that exists but
    // is empty returns its empty text, not the default.
    if (!node || node->HasChildren())
        return ADefaultValue;
    return Text(node->Value()->AsString());
}

QByteArray TXMLLib::GetAttributeValue(const QByteArray& ANodePath, const QByteArray& AAttributeName,
                                      const QByteArray& ADefaultValue) const
{
    const TXMLNode* node = GetNodeFromPath(Text(ANodePath), -1);
    if (!node || !node->HasAttributes())
        return ADefaultValue;
    const TXMLAttributeList* list = node->OwnAttributes();
    const int i = list->IndexOf(AAttributeName);
    return i < 0 ? ADefaultValue : list->GetAttributeByIndex(i)->Value()->AsString();
}

// Climbs from the node to the top, so the root itself counts as part of the tree. LoadFromNode and
// SaveToNode need this because they clear the target before they copy, which would destroy a
// source in the same tree.
bool TXMLLib::InOwnTree(const TXMLNode* ANode) const
{
    if (!fRoot || !ANode)
        return false;
    for (const TXMLNode* n = ANode; n; n = n->Parent())
        if (n == fRoot)
            return true;
    return false;
}

// False has two outcomes: a node of this document's own tree leaves everything as it was, while
// null leaves the document cleared.
bool TXMLLib::LoadFromNode(const TXMLNode* ANode)
{
    if (InOwnTree(ANode))
        return false;
    Clear();
    if (!ANode)
        return false;
    SetRoot(new TXMLNode(nullptr));
    fRoot->SetName(ANode->Name());
    if (fOptions.AllowAttrOnRootNode && ANode->HasAttributes())
        fRoot->OwnAttributes()->Assign(ANode->fAttributes.get());
    fRoot->AddChilds(ANode->Nodes());
    // SetRoot ran while the root had no children yet, so the options are set again now that they
    // are there.
    fRoot->SetOptions(&fOptions);
    return true;
}

bool TXMLLib::SaveToNode(TXMLNode* ANode) const
{
    if (!ANode || !fRoot || InOwnTree(ANode))
        return false;
    ANode->ClearChildren();
    ANode->Value()->Clear();
    ANode->SetName(fRoot->Name());
    ANode->AddChilds(fRoot->Nodes());
    return true;
}

void TXMLLib::RetrieveSupportedEncodings(QStringList* AStrings)
{
    TStringAdapter::GetRegisteredAdapters(AStrings);
}

namespace {

[[noreturn]] void RaiseTooLarge()
{
    throw EXMLInvalidFile(
        QStringLiteral("invalid file! (larger than %1 bytes)").arg(TXMLLib::MaxDocumentSize));
}

} // namespace

bool TXMLLib::LoadFromFile(const QString& AFileName)
{
    const QFileInfo info(AFileName);
    if (!info.exists() || info.isDir())
        return false;
    QByteArray bytes;
    QString error;
    // Rejects a large file before reading it. The same limit goes to ReadWholeFile, as the file
    // can grow between the two steps. A size equal to the limit is accepted.
    if (info.size() > MaxDocumentSize)
        RaiseTooLarge();
    if (!FileSystem::ReadWholeFile(AFileName, bytes, &error, MaxDocumentSize))
        throw EXMLInvalidFile(QStringLiteral("Cannot open file \"%1\". %2").arg(AFileName, error));
    return ParseDocument(bytes.constData(), bytes.constData() + bytes.size());
}

bool TXMLLib::LoadFromStream(QIODevice& AStream)
{
    // A memory stream is read in place, from its position on, without moving it.
    if (auto* buffer = qobject_cast<QBuffer*>(&AStream)) {
        const QByteArray& data = buffer->data();
        // The position is clamped to the data. A buffer of 100 bytes at position 40 has its last
        // 60 bytes parsed.
        const qint64 from = std::clamp<qint64>(buffer->pos(), 0, data.size());
        if (data.size() - from > MaxDocumentSize)
            RaiseTooLarge();
        return ParseDocument(data.constData() + from, data.constData() + data.size());
    }
    constexpr qint64 kPiece = 1048576;
    QByteArray bytes;
    for (;;) {
        const qsizetype at = bytes.size();
        bytes.resize(at + kPiece);
        const qint64 got = AStream.read(bytes.data() + at, kPiece);
        if (got < 0)
            throw EXMLInvalidFile(QStringLiteral("Stream read error: %1").arg(AStream.errorString()));
        // Cuts off the part of the piece that was not filled, so that the next read continues
        // right behind the last byte received. Checking the size after each piece keeps an endless
        // stream from using up memory.
        bytes.resize(at + got);
        if (bytes.size() > MaxDocumentSize)
            RaiseTooLarge();
        if (got == 0)
            break;
    }
    return ParseDocument(bytes.constData(), bytes.constData() + bytes.size());
}

bool TXMLLib::LoadFromString(const QByteArray& AString)
{
    if (AString.size() > MaxDocumentSize)
        RaiseTooLarge();
    return ParseDocument(AString.constData(), AString.constData() + AString.size());
}

bool TXMLLib::SaveToFile(const QString& AFileName)
{
    // Loading reports errors by exception, saving by the return value. Commit comes after the
    // whole document is written, so a failure in SaveToStream leaves the function without
    // committing.
    try {
        FileSystem::TAtomicFile file(AFileName);
        if (!file.Open())
            return false;
        SaveToStream(file.Device());
        return file.Commit();
    } catch (const std::exception&) {
        return false;
    }
}

void TXMLLib::SaveToStringW(QString& AString)
{
    // Filled first, so AString keeps its old content if SaveToString throws.
    QByteArray bytes;
    SaveToString(bytes);
    AString = Text(bytes);
}

QByteArray TXMLLib::ToString()
{
    QByteArray bytes;
    SaveToString(bytes);
    return bytes;
}
