#pragma once
// The options object of an XML document: one per document, shared (not owned)
// by every node, list, attribute and value of it. It decides name matching,
// how tolerant the reader is, the written form and how typed values read and
// write.
#include "core/StrAdapterOptions.h"
#include "platform/FormatSettings.h"

#include <QChar>
#include <QString>
#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

enum TXMLNodeHandling : std::uint8_t { nhReturnNil = 0, nhRaiseException = 1, nhCreateNode = 2 };
enum TFilterMode : std::uint8_t { fmCaseSensitive = 0, fmCaseInsensitive = 1 };
enum TAttrSetMode : std::uint8_t { asmAddAttributes = 0, asmOverwriteAttributes = 1 };
enum TXMLCommentPosition : std::uint8_t { cpPreNode = 0, cpInsideNode = 1, cpPostNode = 2 };
enum TXMLPIStandaloneInfo : std::uint8_t { pisNotDefined = 0, pisYes = 1, pisNo = 2 };
enum TXMLDTDEntityLocation : std::uint8_t { delNoDTD = 0, delInternal = 1, delSystem = 2, delPublic = 3 };
enum TXMLUnknownPIValueType : std::uint8_t { uvtRawValue = 0, uvtValueList = 1 };
enum TXMLUnknownPIPosition : std::uint8_t { uppPrefix = 0, uppSuffix = 1 };
enum TXMLBinaryValueMode : std::uint8_t { bvmHex = 0, bvmBASE64 = 1 };

// Index 0: the text for false, index 1: the text for true.
using TBoolEvaluationPair = std::array<QString, 2>;
// One bit per byte value.
using TXMLAttrQuoteCharset = std::bitset<256>;

class TXMLLibConfig
{
public:
    TXMLLibConfig();
    virtual ~TXMLLibConfig();
    TXMLLibConfig(const TXMLLibConfig&) = delete;
    TXMLLibConfig& operator=(const TXMLLibConfig&) = delete;

    // Everything but AttrNameCaseInsensitive and StringAdapter.
    virtual void ResetToDefaults();

    bool EnableNodeNameValidityCheck = false;
    bool EnableAttrNameValidityCheck = false;
    bool NodeNameCaseInsensitive = false;
    bool AttrNameCaseInsensitive = false;
    bool AllowAttrOnRootNode = false;
    bool AlwaysReturnAttributeNode = false;
    TXMLAttrQuoteCharset AttributeQuoteChars;
    bool WriteEmptyNodesInFullForm = false;
    // The reader gives up at this many bytes above 127 skipped outside markup;
    // negative: no limit.
    std::int32_t ParserIllegalCharCounter = 10;
    std::int32_t OutputLevelCharIndent = 2;
    bool WriteXMLHeader = true;
    bool WriteXMLStyleSheets = true;
    bool WriteDTD = true;
    bool WriteComments = true;
    bool WriteAdditionalBRTagOnValueLF = false;
    bool WriteUnicodeBOM = false;
    bool WriteCDATA = true;
    bool KeepCRLFInNodeValues = false;
    QChar NodePathSeparator = u'/';
    bool RemoveEmptyBranches = false;
    std::vector<TBoolEvaluationPair> BooleanEvaluationStrings;
    std::int32_t BooleanEvaluationStringIndex = -1;
    bool WriteEOL = true;
    bool WriteStandardEOL = false;
    TXMLBinaryValueMode DefaultBinaryValueMode = bvmHex;
    bool AllowUnknownProcessingInstructions = false;
    // The decimal separator and the other settings for doubles: the system's
    // fixed settings, taken afresh by ResetToDefaults.
    TFormatSettings FormatSettings;
    // Doubles are read only in FormatSettings' form (otherwise "." and "," both
    // stand for the decimal separator).
    bool UseStrictFormatSettings = false;

    // Handed to the string adapters of the documents that use these options.
    TStringAdapterOptions* StringAdapter() const { return &fStringAdapter; }

    // Options for objects that have none yet; never changed.
    static const TXMLLibConfig& Defaults();

private:
    mutable TStringAdapterOptions fStringAdapter;
};
