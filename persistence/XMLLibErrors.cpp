/*
 * Carries the library's error text and the per-thread counters of a running read; a line counter
 * of 0 switches counting and the line suffix off.
 */
#include "persistence/XMLLibErrors.h"

EXMLLibException::EXMLLibException(const QString& AMessage)
    : std::runtime_error(AMessage.toStdString()), fMessage(AMessage)
{
}

namespace XMLLib {
namespace {

// One counter per thread: a document is read by one thread at a time.
thread_local int lineCounter = 0;
thread_local int parsedItems = 0;

} // namespace

int ParseLineCounter()
{
    return lineCounter;
}

TParseLineScope::TParseLineScope()
{
    lineCounter = 1;
    parsedItems = 0;
}

// Scopes must not be nested: the inner one would end counting for the outer.
TParseLineScope::~TParseLineScope()
{
    lineCounter = 0;
    parsedItems = 0;
}

void CountParsedItem()
{
    // Item 1000000 still passes, the next one throws.
    if (lineCounter > 0 && ++parsedItems > MaxParsedItems)
        throw EXMLInvalidFile(QStringLiteral("invalid file! (more than %1 elements, attributes and comments)")
                                  .arg(MaxParsedItems));
}

void CountLine()
{
    if (lineCounter > 0)
        ++lineCounter;
}

QString WithLine(const QString& AMessage)
{
    if (lineCounter > 0)
        return AMessage + QStringLiteral(" (Line: %1)").arg(lineCounter);
    return AMessage;
}

} // namespace XMLLib
