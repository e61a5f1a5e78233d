#pragma once
// The XML library's own exceptions (fixed English messages) and the line
// counter that the reader keeps while it reads a document.
#include <QByteArray>
#include <QString>
#include <stdexcept>

class EXMLLibException : public std::runtime_error
{
public:
    explicit EXMLLibException(const QString& AMessage);
    QString Message() const { return fMessage; }

private:
    QString fMessage;
};

#define QUORVEX_XML_EXCEPTION(Name)                                                                          \
    class Name : public EXMLLibException                                                                     \
    {                                                                                                        \
    public:                                                                                                  \
        using EXMLLibException::EXMLLibException;                                                            \
    }

QUORVEX_XML_EXCEPTION(EXMLInvalidNodePath);
QUORVEX_XML_EXCEPTION(EXMLInvalidOperation);
QUORVEX_XML_EXCEPTION(EXMLNodeNotFound);
QUORVEX_XML_EXCEPTION(EXMLNodeNameInvalid);
QUORVEX_XML_EXCEPTION(EXMLNodeIsAlreadyInStructure);
QUORVEX_XML_EXCEPTION(EXMLNodeAttrNameExists);
QUORVEX_XML_EXCEPTION(EXMLNodeAttrNameInvalid);
QUORVEX_XML_EXCEPTION(EXMLInvalidFile);
QUORVEX_XML_EXCEPTION(EXMLInvalidComment);
QUORVEX_XML_EXCEPTION(EXMLInvalidProcessingInstructions);
QUORVEX_XML_EXCEPTION(EXMLInvalidDTD);

#undef QUORVEX_XML_EXCEPTION

namespace XMLLib {

// The current input line while a document is read; 0 otherwise.
int ParseLineCounter();

// Sets the counter to 1 for one read and back to 0 however the read ends.
class TParseLineScope
{
public:
    TParseLineScope();
    ~TParseLineScope();
    TParseLineScope(const TParseLineScope&) = delete;
    TParseLineScope& operator=(const TParseLineScope&) = delete;
};

void CountLine();

// Elements, attributes and comments one read may create; more raise
// EXMLInvalidFile, so that a hostile input cannot take all memory.
inline constexpr int MaxParsedItems = 1000000;
// Counts one item while a document is read.
void CountParsedItem();

// The message, followed by " (Line: n)" while a document is being read.
QString WithLine(const QString& AMessage);

} // namespace XMLLib
