#include "core/StrMasks.h"

#include <QString>
#include <gtest/gtest.h>

TEST(StrMasks, MatchesWildcardsIgnoringAsciiCase)
{
    struct Case
    {
        const char16_t* mask;
        const char16_t* text;
        bool match;
    };
    const Case cases[] = {
        {u"it?m*", u"Item1", true},
        {u"IT?M*", u"item", true},
        {u"*", u"anything", true},
        {u"*", u"", true},
        {u"", u"", true},
        {u"", u"x", false},
        {u"a*c", u"abbbc", true},
        {u"a*c", u"abbbd", false},
        {u"*c", u"abcabc", true},
        {u"a?", u"a", false},
        {u"a*?", u"ab", true},
        {u"?", u"", false},
        {u"Test", u"test", true},
        {u"\u00e4*", u"\u00c4x", false}, // only a-z fold
        {u"\u00e4*", u"\u00e4x", true},
        {u"a**b", u"axxb", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StrMasks::MatchesMask(QStringView(c.mask), QStringView(c.text)), c.match)
            << QString::fromUtf16(c.mask).toStdString() << " / " << QString::fromUtf16(c.text).toStdString();
}

TEST(StrMasks, LongTextsMatchNoMask)
{
    // Every compared character costs a step; a mask that must walk the whole
    // name gives up on 200 characters. A trailing "*" ends the walk early.
    const QString name(200, u'a');
    EXPECT_FALSE(StrMasks::MatchesMask(u"*", name));
    EXPECT_FALSE(StrMasks::MatchesMask(u"*a", name));
    EXPECT_TRUE(StrMasks::MatchesMask(u"*a", QString(150, u'a')));
    EXPECT_TRUE(StrMasks::MatchesMask(u"a*", name));
}
