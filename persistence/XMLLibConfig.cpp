/*
 * Fills the options of an XML document with their standard values, both on construction and
 * whenever a caller resets them, and provides one shared default object.
 */
#include "persistence/XMLLibConfig.h"

TXMLLibConfig::TXMLLibConfig()
{
    // Inside the constructor this virtual call reaches the version of this class, not an override
    // in a derived one.
    ResetToDefaults();
}

TXMLLibConfig::~TXMLLibConfig() = default;

void TXMLLibConfig::ResetToDefaults()
{
    EnableNodeNameValidityCheck = false;
    EnableAttrNameValidityCheck = false;
    NodeNameCaseInsensitive = false;
    AllowAttrOnRootNode = false;
    AlwaysReturnAttributeNode = false;
    // Quote characters set earlier would otherwise survive a reset.
    AttributeQuoteChars.reset();
    AttributeQuoteChars.set('"');
    WriteEmptyNodesInFullForm = false;
    ParserIllegalCharCounter = 10;
    OutputLevelCharIndent = 2;
    WriteXMLHeader = true;
    WriteXMLStyleSheets = true;
    WriteDTD = true;
    WriteComments = true;
    WriteAdditionalBRTagOnValueLF = false;
    WriteUnicodeBOM = false;
    WriteCDATA = true;
    KeepCRLFInNodeValues = false;
    NodePathSeparator = u'/';
    RemoveEmptyBranches = false;
    BooleanEvaluationStrings = {{QStringLiteral("false"), QStringLiteral("true")},
                                {QStringLiteral("no"), QStringLiteral("yes")}};
    BooleanEvaluationStringIndex = -1;
    WriteEOL = true;
    WriteStandardEOL = false;
    DefaultBinaryValueMode = bvmHex;
    AllowUnknownProcessingInstructions = false;
    FormatSettings = ::FormatSettings::Current();
    UseStrictFormatSettings = false;
}

const TXMLLibConfig& TXMLLibConfig::Defaults()
{
    // Built on the first call, and just once even when several threads arrive together.
    static const TXMLLibConfig defaults;
    return defaults;
}
