#pragma once
// The system's XML document: one root element with its tree, one options
// object shared by the whole document, and the prolog objects. Documents are
// built with TXMLNode, read from files, streams and byte strings and written
// back without line ends unless the options ask for them.
//
// Building and writing a document:
//   TXMLLib doc;
//   TXMLNode* root = nullptr;
//   doc.CreatePathAndNode(QStringLiteral("Order"), root);
//   new TXMLNode(root, "Count", std::int32_t(2));   // <Count V="2" />, owned by root
//   TXMLNode* tests = new TXMLNode(root, "Tests");
//   new TXMLNode(tests, "Test", true);
//   const QByteArray text = doc.ToString();
//
// Names and values are byte text in the system code page: a name with
// umlauts is written from CodePage::UnicodeToAnsi, never from a UTF-8 literal.
#include "core/StrAdapterBase.h" // the adapter's exceptions pass through reading and writing
#include "persistence/XMLLibAttributes.h"
#include "persistence/XMLLibComments.h"
#include "persistence/XMLLibConfig.h"
#include "persistence/XMLLibErrors.h"
#include "persistence/XMLLibNode.h"
#include "persistence/XMLLibProlog.h"
#include "persistence/XMLLibValue.h"

#include <QString>
#include <QStringList>
#include <memory>

class QIODevice;

class TXMLLib
{
public:
    TXMLLib();
    virtual ~TXMLLib();
    TXMLLib(const TXMLLib&) = delete;
    TXMLLib& operator=(const TXMLLib&) = delete;

    // Frees the tree and clears the prolog objects.
    void Clear() { SetRoot(nullptr); }
    TXMLNode* Root() const { return fRoot; }
    // The document takes ownership of V (none empties the document). A node that
    // sits in a tree is taken out of it first.
    void SetRoot(TXMLNode* V);
    QString EncodingID() const;
    // Raises ESAWrongEncodingException (and changes nothing) for an encoding
    // no registered adapter serves.
    void SetEncodingID(const QString& AValue);
    TXMLLibConfig* Options() const { return const_cast<TXMLLibConfig*>(&fOptions); }
    TXMLProcessingInstructions* ProcessingInstructions() const { return &fPI; }
    TXMLDocumentTypeDescription* DTD() const { return &fDTD; }

    // Finds or creates the element at APath ("root/a/b[1]"); creates the root
    // when there is none. Raises EXMLInvalidNodePath when the first segment is
    // not the root's name.
    bool CreatePathAndNode(const QString& APath, TXMLNode*& ADestNode, int ASubIndex = -1);
    TXMLNode* GetNodeFromPath(const QString& APath, int ASubIndex = -1) const;
    QString GetNodeValue(const QString& ANodePath, const QString& ADefaultValue = QString()) const;
    QByteArray GetAttributeValue(const QByteArray& ANodePath, const QByteArray& AAttributeName,
                                 const QByteArray& ADefaultValue = QByteArray()) const;

    // The tree replaced by a copy of ANode (not its value or comments).
    bool LoadFromNode(const TXMLNode* ANode);
    // ANode's content replaced by a copy of the root's children and name.
    bool SaveToNode(TXMLNode* ANode) const;

    static void RetrieveSupportedEncodings(QStringList* AStrings);

    // Reading: true when an element was read, false when the input holds none.
    // Input errors raise EXMLLibException (or the adapter's exceptions); the
    // document has no root afterwards in both cases.
    bool LoadFromFile(const QString& AFileName);
    bool LoadFromStream(QIODevice& AStream);
    bool LoadFromString(const QByteArray& AString);

    // Replaces the file through a temporary file; false when that fails.
    bool SaveToFile(const QString& AFileName);
    // Writing errors raise.
    void SaveToStream(QIODevice& AStream);
    void SaveToString(QByteArray& AString);
    void SaveToStringW(QString& AString);
    QByteArray ToString();
    // The characters the last write left out: XML 1.0 cannot hold them (a
    // control character in a value, say), not even as a reference, and a
    // document with one would be read by no one.
    qsizetype LeftOutCharacters() const { return fLeftOutCharacters; }

    // The largest input the reader accepts.
    static constexpr qint64 MaxDocumentSize = 16 * 1024 * 1024;

private:
    friend class TXMLNode;

    // The root is being destroyed or moved into another tree.
    void ForgetRoot();
    // Frees the tree; the prolog objects stay as they are.
    void FreeRoot();
    bool InOwnTree(const TXMLNode* ANode) const;
    bool ParseDocument(const char* ABegin, const char* AEnd);
    // The whole document's text, as SaveToStream writes it.
    void AppendDocument(QByteArray& AOut);

    // Held in place: a document is often made for one short read, and the
    // options are its largest part.
    TXMLLibConfig fOptions;
    TXMLNode* fRoot = nullptr; // owned
    // In place as well: every document has them.
    mutable TXMLProcessingInstructions fPI{this};
    mutable TXMLDocumentTypeDescription fDTD{this};
    QString fEncodingIDPreselection;
    qsizetype fLeftOutCharacters = 0;
};
