#pragma once
// Every test fails that made a list-index error (a position outside a table
// or list) without declaring it: no caller of the programs may ask outside a
// list by accident. Header only: the support library sits below the core layer.
#include "core/ListIndexErrors.h"

#include <gtest/gtest.h>

namespace ListIndexErrorCheck {

// The errors the running test declared; the check at its end leaves them out.
inline quint64 Declared = 0;

// Declares the list-index errors made while it lives and expects exactly
// Expected of them.
class TExpected
{
public:
    explicit TExpected(quint64 Expected) : FExpected(Expected), FBefore(ListIndexErrors::Reported()) {}
    ~TExpected()
    {
        const quint64 made = ListIndexErrors::Reported() - FBefore;
        EXPECT_EQ(made, FExpected) << "list-index errors made";
        Declared += made;
    }
    TExpected(const TExpected&) = delete;
    TExpected& operator=(const TExpected&) = delete;

private:
    quint64 FExpected;
    quint64 FBefore;
};

// Fails the test at its end when it made list-index errors it did not declare.
class TListener : public ::testing::EmptyTestEventListener
{
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        Declared = 0;
        FBefore = ListIndexErrors::Reported();
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        const quint64 undeclared = ListIndexErrors::Reported() - FBefore - Declared;
        EXPECT_EQ(undeclared, 0u) << "the test asked for a position outside a table or list: "
                                     "see the \""
                                  << ListIndexErrors::Text << "\" entries";
    }

private:
    quint64 FBefore = 0;
};

} // namespace ListIndexErrorCheck
