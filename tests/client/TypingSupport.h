#pragma once
// Typing into a field as the operator does: key by key (umlauts too), then
// Enter to finish the field.
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace TypingSupport {

inline void Keys(QWidget* Edit, const QString& Text)
{
    for (const QChar c : Text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(Edit, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, Edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Replaces the field's text (Clear) or adds to it, and finishes it when asked.
inline void Type(QLineEdit* Edit, const QString& Text, bool Finish = true, bool Clear = true)
{
    ASSERT_NE(Edit, nullptr);
    if (Clear)
        Edit->clear();
    Keys(Edit, Text);
    if (Finish)
        QTest::keyClick(Edit, Qt::Key_Return);
}

} // namespace TypingSupport
