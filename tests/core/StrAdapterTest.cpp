#include "core/StrAdapter.h"
#include "core/StrAdapterDefault.h"
#include "core/StrAdapterUTF_8.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using TestSupport::Hex;
using TestSupport::ToHex;

namespace {

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

TEST(StrAdapter, EncodesEntitiesPerCodingForm)
{
    struct Case
    {
        TSAEntityCoding coding;
        bool excludeApostroph;
        TStringDataType type;
        QString text;
        QByteArray bytes;
    };
    const Case cases[] = {
        {saecNamed, false, sdtNodeValue, U("a<b & 'c'"), "a&lt;b &amp; &apos;c&apos;"},
        {saecNamed, true, sdtAttributeValue, U("a<b & 'c'"), "a&lt;b &amp; 'c'"},
        {saecNamed, false, sdtCDATA, U("a<b & 'c'"), "a<b & 'c'"},
        {saecNamed, false, sdtNodeValue, U("\"x\">"), "&quot;x&quot;&gt;"},
        // U+00A0 and above become decimal entities; control characters pass.
        {saecNamed, false, sdtNodeValue, U("\xC3\xA9\xC2\xA0\x7F\t\xC2\x9F"), "&#233;&#160;\x7F\t\xC2\x9F"},
        {saecNamed, false, sdtComment, U("\xE2\x82\xAC"), "&#8364;"},
        {saecDecimal, false, sdtNodeValue, U("AB"), "&#65;&#66;"},
        {saecDecimal, true, sdtNodeValue, U("'"), "'"},
        {saecHexadecimal, false, sdtNodeValue, U("AB\xC3\xA9"), "&#x41;&#x42;&#xE9;"},
        {saecDisabled, false, sdtNodeValue, U("<\xC3\xA9"), "<\xC3\xA9"},
        // Above U+FFFF each surrogate unit is its own entity.
        {saecNamed, false, sdtNodeValue, U("\xF0\x9F\x98\x80"), "&#55357;&#56832;"},
    };
    for (const Case& c : cases) {
        TStringAdapterOptions options;
        options.EntityCoding = c.coding;
        options.ExcludeApostroph = c.excludeApostroph;
        TStringAdapter adapter(QStringLiteral("UTF-8"), &options);
        EXPECT_EQ(adapter.StringEncode(c.text, c.type), c.bytes) << c.text.toStdString();
    }
}

TEST(StrAdapter, DecodesEntitiesOneLevel)
{
    struct Case
    {
        QByteArray bytes;
        QString text;
    };
    const Case cases[] = {
        {"&#233;x", U("\xC3\xA9x")},
        {"&#xE9;x", U("\xC3\xA9x")},
        {"&#xe9;x", U("\xC3\xA9x")},
        {"&amp;lt;", "&lt;"},
        {"&lt;&gt;&quot;&apos;&amp;", "<>\"'&"},
        {"&nbsp;", "&nbsp;"},
        {"&#;", "&#;"},
        {"&#x;", "&#x;"},
        {"&#12a;", "&#12a;"},
        {"&#X41;", "&#X41;"},
        {"&#0;z", "z"},
        {"&#x1F600;", U("\xF0\x9F\x98\x80")},
        {"&#1114112;", "?"},
        {"&AMP;", "&AMP;"},
        {"a & b", "a & b"},
        {"a & b;", "a & b;"},
        // A name of twelve characters is out of reach: the "&" stays and so does the rest.
        {"&abcdefghijkl;", "&abcdefghijkl;"},
        {"&abcdefghijk;", "&abcdefghijk;"},
        {"trailing &", "trailing &"},
        {"&#", "&#"},
        {"&#x41", "&#x41"},
    };
    TStringAdapterOptions options;
    TStringAdapter adapter(QStringLiteral("UTF-8"), &options);
    for (const Case& c : cases)
        EXPECT_EQ(adapter.StringDecode(c.bytes, sdtNodeValue), c.text) << c.bytes.toStdString();
}

TEST(StrAdapter, CDATAIsLiteralBothWays)
{
    TStringAdapterOptions options;
    TStringAdapter adapter(QStringLiteral("UTF-8"), &options);
    EXPECT_EQ(adapter.StringDecode("a&amp;b\xC3\xA4", sdtCDATA), U("a&amp;b\xC3\xA4"));
    EXPECT_EQ(adapter.StringEncode(U("a&amp;b\xC3\xA4"), sdtCDATA), QByteArray("a&amp;b\xC3\xA4"));
    EXPECT_EQ(adapter.StringDecode("a&amp;b", sdtComment), "a&b");
}

TEST(StrAdapter, NumericEntityBeyondThirtyTwoBitsIsAnError)
{
    TStringAdapterOptions options;
    TStringAdapter adapter(QStringLiteral("UTF-8"), &options);
    EXPECT_THROW(adapter.StringDecode("&#99999999999;", sdtNodeValue), EStringAdapterException);
    EXPECT_THROW(adapter.StringDecode("&#2147483648;", sdtNodeValue), EStringAdapterException);
    EXPECT_THROW(adapter.StringDecode("&#x100000000;", sdtNodeValue), EStringAdapterException);
    // The largest values still convert; beyond Unicode they become the default character.
    EXPECT_EQ(adapter.StringDecode("&#2147483647;&#xFFFFFFFF;", sdtNodeValue), "??");
}

TEST(StrAdapter, Utf8EncodesEachSixteenBitUnitByItself)
{
    struct Case
    {
        QString text;
        const char* hex;
    };
    const Case cases[] = {
        {U("A"), "41"},
        {U("\xC3\xA9"), "c3 a9"},
        {U("\xDF\xBF"), "df bf"},                     // U+07FF, last two-byte character
        {U("\xE0\xA0\x80"), "e0 a0 80"},              // U+0800, first three-byte character
        {U("\xE2\x82\xAC"), "e2 82 ac"},              // euro sign
        {U("\xEF\xBF\xBF"), "ef bf bf"},              // U+FFFF
        {U("\xF0\x9F\x98\x80"), "ed a0 bd ed b8 80"}, // surrogate pair: two three-byte sequences
        {QString(QChar(0)), "00"},
    };
    TUTF_8Adapter adapter(nullptr);
    for (const Case& c : cases)
        EXPECT_EQ(ToHex(adapter.Encode(c.text)), ToHex(Hex(c.hex))) << c.hex;
}

TEST(StrAdapter, Utf8DecodesByTheSystemsRules)
{
    struct Case
    {
        const char* hex;
        QString text;
    };
    const Case cases[] = {
        {"41 c3 a9 42", U("A\xC3\xA9"
                          "B")},
        {"e2 82 ac", U("\xE2\x82\xAC")},
        {"ef bf bf", "?"},               // U+FFFF stands for the default character
        {"f0 9f 98 80", "?"},            // four bytes: one default character
        {"c3 41", QString(QChar(0xC1))}, // continuation bytes are not validated
        {"ed a0 bd ed b8 80", U("\xF0\x9F\x98\x80")},
    };
    TStringAdapterOptions options;
    TUTF_8Adapter adapter(&options);
    for (const Case& c : cases)
        EXPECT_EQ(adapter.Decode(Hex(c.hex)), c.text) << c.hex;

    options.DefaultCharacter = u'#';
    EXPECT_EQ(adapter.Decode(Hex("f0 9f 98 80 ef bf bf")), "##");
}

TEST(StrAdapter, IllegalOrCutOffUtf8IsRefused)
{
    struct Case
    {
        const char* hex;
        QString lenient; // with IgnoreIllegalCharacter: the byte as the character of the same code
    };
    const Case cases[] = {
        {"41 80 42", U("A\xE2\x82\xAC"
                       "B")},
        {"f8", U("\xC3\xB8")},
        {"ff", U("\xC3\xBF")},
        // Cut off by the end of the data: nothing past the end is read.
        {"41 c3", U("A\xC3\x83")},
        {"e2 82", U("\xC3\xA2\xE2\x80\x9A")},
        {"f0 9f 98", U("\xC3\xB0\xC5\xB8\xCB\x9C")},
        // Overlong forms: a NUL that an XML reader would cut a value at, and a "<".
        {"c0 80", U("\xC3\x80\xE2\x82\xAC")},
        {"e0 80 80", U("\xC3\xA0\xE2\x82\xAC\xE2\x82\xAC")},
        {"c1 bc", U("\xC3\x81\xC2\xBC")},
    };
    for (const Case& c : cases) {
        TStringAdapterOptions options;
        TUTF_8Adapter adapter(&options);
        // Decode from a copy with no spare bytes behind it, so a read past the end shows under ASan.
        const QByteArray exact = Hex(c.hex);
        const QByteArray bytes(exact.constData(), exact.size());
        EXPECT_THROW(adapter.Decode(bytes), ESAIllegalCharacterException) << c.hex;
        options.IgnoreIllegalCharacter = true;
        EXPECT_EQ(adapter.Decode(bytes), c.lenient) << c.hex;
    }
    TUTF_8Adapter adapter(nullptr);
    try {
        adapter.Decode(Hex("41 80 42"));
        FAIL();
    } catch (const ESAIllegalCharacterException& e) {
        EXPECT_EQ(e.Message(), U("illegal character \"\xE2\x82\xAC\" found!"));
    }
}

TEST(StrAdapter, RegistryAndFacade)
{
    EXPECT_TRUE(TStringAdapter::IsCodingAvailable(QStringLiteral("utf-8")));
    EXPECT_TRUE(TStringAdapter::IsCodingAvailable(QString()));
    EXPECT_FALSE(TStringAdapter::IsCodingAvailable(QStringLiteral("latin1")));

    QStringList list{QStringLiteral("kept")};
    TStringAdapter::GetRegisteredAdapters(&list);
    EXPECT_EQ(list, (QStringList{QStringLiteral("kept"), QStringLiteral("UTF-8"), QString()}));
    TStringAdapter::GetRegisteredAdapters(nullptr);

    // Registering a class twice lists it once.
    TStringAdapter::RegisterAdapter(AdapterClassOf<TUTF_8Adapter>());
    list.clear();
    TStringAdapter::GetRegisteredAdapters(&list);
    EXPECT_EQ(list.size(), 2);

    TStringAdapterOptions options;
    try {
        TStringAdapter bad(QStringLiteral("latin1"), &options);
        FAIL();
    } catch (const ESAWrongEncodingException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Requested encoding type is unknown/unsupported (latin1)!"));
    }

    // The empty identifier is the ANSI code page adapter.
    TStringAdapter ansi(QString(), &options);
    EXPECT_EQ(ansi.StringEncode(U("\xC3\xA4\xE2\x82\xAC"), sdtCDATA), QByteArray("\xE4\x80"));
    EXPECT_EQ(ansi.StringDecode("\xE4\x80", sdtNodeValue), U("\xC3\xA4\xE2\x82\xAC"));

    // Switching: the identifier is kept untrimmed; a failed switch leaves no
    // adapter and the former identifier, and text passes as ANSI code page.
    TStringAdapter facade(QStringLiteral("UTF-8"), &options);
    facade.SetEncodingID(QStringLiteral(" utf-8 "));
    EXPECT_EQ(facade.EncodingID(), QStringLiteral(" utf-8 "));
    EXPECT_EQ(facade.StringEncode(U("\xC3\xA4"), sdtCDATA), QByteArray("\xC3\xA4"));
    EXPECT_THROW(facade.SetEncodingID(QStringLiteral("UTF-16")), ESAWrongEncodingException);
    EXPECT_EQ(facade.EncodingID(), QStringLiteral(" utf-8 "));
    EXPECT_FALSE(facade.HasEncoder());
    EXPECT_EQ(facade.StringEncode(U("\xC3\xA4"), sdtCDATA), QByteArray("\xE4"));
    EXPECT_EQ(facade.StringDecode("\xE4&amp;", sdtNodeValue), U("\xC3\xA4&"));
}

TEST(StrAdapter, OptionsAreTakenOnlyOnce)
{
    TStringAdapterOptions first;
    TStringAdapterOptions second;
    second.EntityCoding = saecDecimal;
    TStringAdapter facade(QStringLiteral("UTF-8"), nullptr);
    EXPECT_EQ(facade.StringEncode(QStringLiteral("<"), sdtNodeValue), QByteArray("&lt;"));
    facade.SetOptions(nullptr);
    EXPECT_EQ(facade.Options(), nullptr);
    facade.SetOptions(&first);
    facade.SetOptions(&second);
    EXPECT_EQ(facade.Options(), &first);
    first.EntityCoding = saecHexadecimal;
    EXPECT_EQ(facade.StringEncode(QStringLiteral("<"), sdtNodeValue), QByteArray("&#x3C;"));
}
