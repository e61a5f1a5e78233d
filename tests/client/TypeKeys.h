#pragma once
// Typing into a widget key by key, as the operator does; unlike QTest's key
// clicks it takes any letter, umlauts included.
#include <QCoreApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

namespace TypeKeys {

inline void Type(QWidget* Widget, const QString& Text)
{
    for (QChar c : Text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(Widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(Widget, &release);
    }
}

} // namespace TypeKeys
