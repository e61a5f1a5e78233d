#pragma once
// Filling a field as the operator does: key by key (umlauts too), then Enter
// to finish the field.
#include "tests/client/TypeKeys.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace TypingSupport {

// Replaces the field's text (Clear) or adds to it, and finishes it when asked.
inline void Type(QLineEdit* Edit, const QString& Text, bool Finish = true, bool Clear = true)
{
    ASSERT_NE(Edit, nullptr);
    if (Clear)
        Edit->clear();
    TypeKeys::Type(Edit, Text);
    if (Finish)
        QTest::keyClick(Edit, Qt::Key_Return);
}

} // namespace TypingSupport
