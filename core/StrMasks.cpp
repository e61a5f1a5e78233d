/*
 * Tests a name against a wildcard mask with one index into each and no recursion. The place behind
 * the latest "*" is remembered, and a mismatch resumes there with the text one character further
 * on. Each round of the loop counts towards a fixed limit.
 */
#include "core/StrMasks.h"

namespace StrMasks {
namespace {

constexpr int kMaxSteps = 200;

// Past the end reads as NUL, which no name character equals.
char16_t At(QStringView s, qsizetype i)
{
    return i < s.size() ? s[i].unicode() : char16_t(0);
}

char16_t Fold(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
}

} // namespace

bool MatchesMask(QStringView Mask, QStringView Text)
{
    const qsizetype maskEnd = Mask.size();
    const qsizetype textEnd = Text.size();
    qsizetype m = 0;
    qsizetype t = 0;
    bool starSeen = false;
    qsizetype maskRestart = 0;
    qsizetype textRestart = 0;
    int steps = 0;
    for (;;) {
        // The mask "*" alone takes one round per character and one to finish, so it matches 199
        // characters but not 200.
        if (++steps > kMaxSteps)
            return false;
        if (At(Mask, m) == u'*') {
            while (At(Mask, m) == u'*')
                ++m;
            starSeen = true;
            maskRestart = m;
            textRestart = t;
        }
        if (m >= maskEnd) {
            if (t >= textEnd)
                return true;
            // A mask ending in "*" followed only by "?" swallows the rest.
            qsizetype k = maskEnd - 1;
            while (k > 0 && Mask[k] == u'?')
                --k;
            if (k > 0 && Mask[k] == u'*')
                return true;
            if (!starSeen)
                return false;
            m = maskRestart;
        } else if (t >= textEnd) {
            while (At(Mask, m) == u'*')
                ++m;
            return m >= maskEnd;
        }
        const char16_t mc = At(Mask, m);
        if (mc == u'?' || Fold(mc) == Fold(At(Text, t))) {
            if (m < maskEnd)
                ++m;
            if (t < textEnd)
                ++t;
            continue;
        }
        if (!starSeen)
            return false;
        // "*ab" on "aab": "b" fails against the second "a", so the mask returns to its "a" and the
        // text to index 1, where "ab" fits.
        m = maskRestart;
        ++textRestart;
        t = textRestart;
    }
}

} // namespace StrMasks
