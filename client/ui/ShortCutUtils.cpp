#include "client/ui/ShortCutUtils.h"

#include <array>

namespace ShortCutUtils {

namespace {

struct TKeyName
{
    Qt::Key Key;
    const char* Name;
};

// Named keys; letters, digits and F1 to F24 are read directly.
constexpr std::array KeyNames{
    TKeyName{Qt::Key_Backspace, "Rück"},   TKeyName{Qt::Key_Tab, "Tab"},
    TKeyName{Qt::Key_Return, "Enter"},     TKeyName{Qt::Key_Escape, "Esc"},
    TKeyName{Qt::Key_Space, "Leer"},       TKeyName{Qt::Key_PageUp, "Bild auf"},
    TKeyName{Qt::Key_PageDown, "Bild ab"}, TKeyName{Qt::Key_End, "Ende"},
    TKeyName{Qt::Key_Home, "Pos1"},        TKeyName{Qt::Key_Left, "Links"},
    TKeyName{Qt::Key_Up, "Nach oben"},     TKeyName{Qt::Key_Right, "Rechts"},
    TKeyName{Qt::Key_Down, "Nach unten"},  TKeyName{Qt::Key_Insert, "Einfg"},
    TKeyName{Qt::Key_Delete, "Entf"},      TKeyName{Qt::Key_Plus, "+"},
};

struct TModifierName
{
    Qt::KeyboardModifier Modifier;
    const char* Name;
};

// In the order the texts are written.
constexpr std::array ModifierNames{
    TModifierName{Qt::ShiftModifier, "Umsch"},
    TModifierName{Qt::ControlModifier, "Strg"},
    TModifierName{Qt::AltModifier, "Alt"},
};

// The key of one name (no modifiers); Qt::Key_unknown when it is none.
Qt::Key KeyOfName(const QString& Name)
{
    for (const TKeyName& key : KeyNames)
        if (Name.compare(QString::fromUtf8(key.Name), Qt::CaseInsensitive) == 0)
            return key.Key;
    // Letters of a German keyboard (umlauts among them) and digits stand for
    // themselves; Qt names those keys by their upper-case Latin-1 code.
    if (Name.size() == 1) {
        const QChar c = Name.at(0).toUpper();
        if (c.unicode() <= 0xFF && c.isLetterOrNumber())
            return Qt::Key(c.unicode());
    }
    if (Name.size() >= 2 && (Name.at(0) == QLatin1Char('F') || Name.at(0) == QLatin1Char('f'))) {
        bool ok = false;
        const int n = Name.mid(1).toInt(&ok);
        if (ok && n >= 1 && n <= 24 && !Name.mid(1).startsWith(QLatin1Char('0')))
            return Qt::Key(Qt::Key_F1 + n - 1);
    }
    return Qt::Key_unknown;
}

QString NameOfKey(Qt::Key Key)
{
    if (Key == Qt::Key_Enter)
        Key = Qt::Key_Return;
    for (const TKeyName& key : KeyNames)
        if (key.Key == Key)
            return QString::fromUtf8(key.Name);
    if (Key <= 0xFF && QChar(char16_t(Key)).isLetterOrNumber())
        return QString(QChar(char16_t(Key)));
    if (Key >= Qt::Key_F1 && Key <= Qt::Key_F24)
        return QStringLiteral("F%1").arg(Key - Qt::Key_F1 + 1);
    return {};
}

} // namespace

const QStringList& DefaultShortCuts()
{
    static const QStringList texts{
        QStringLiteral("Strg+N"),       QStringLiteral("Strg+E"),       QStringLiteral("Strg+Entf"),
        QStringLiteral("Esc"),          QStringLiteral("Esc"),          QStringLiteral("Esc"),
        QStringLiteral("Strg+U"),       QStringLiteral("Strg+Enter"),   QStringLiteral("Strg+Enter"),
        QStringLiteral("Strg+S"),       QStringLiteral("Umsch+Strg+S"), QStringLiteral("Strg+C"),
        QStringLiteral("Strg+V"),       QStringLiteral("Strg+Alt+D"),   QStringLiteral("Strg+Z"),
        QStringLiteral("Strg+X"),       QStringLiteral("Strg+O"),       QStringLiteral("Umsch+Strg+Z"),
        QStringLiteral("Umsch+Strg+V"), QStringLiteral("Umsch+Strg+I"), QStringLiteral("Umsch+Strg+E"),
        QStringLiteral("F1"),           QStringLiteral("F2"),           QStringLiteral("F3"),
        QStringLiteral("F4"),           QStringLiteral("F5"),           QStringLiteral("F6"),
        QStringLiteral("Strg+I"),       QStringLiteral("Strg+D"),       QStringLiteral("Umsch+Strg+D"),
        QStringLiteral("Umsch+Strg+F"),
    };
    return texts;
}

QKeySequence TextToShortCut(const QString& Text)
{
    const QString text = Text.trimmed();
    if (text.isEmpty())
        return {};
    // The key is what follows the last "+", unless the key itself is "+".
    int split = text.lastIndexOf(QLatin1Char('+'));
    if (split == text.size() - 1)
        split = text.lastIndexOf(QLatin1Char('+'), split - 1);
    const QString keyName = split < 0 ? text : text.mid(split + 1);
    const Qt::Key key = KeyOfName(keyName);
    if (key == Qt::Key_unknown)
        return {};
    Qt::KeyboardModifiers modifiers;
    if (split > 0) {
        for (const QString& part : text.left(split).split(QLatin1Char('+'))) {
            bool known = false;
            for (const TModifierName& modifier : ModifierNames)
                if (part.trimmed().compare(QString::fromUtf8(modifier.Name), Qt::CaseInsensitive) == 0) {
                    modifiers |= modifier.Modifier;
                    known = true;
                }
            if (!known)
                return {};
        }
    } else if (split == 0) {
        return {};
    }
    return QKeySequence(QKeyCombination(modifiers, key));
}

QString ShortCutToText(const QKeySequence& ShortCut)
{
    if (ShortCut.isEmpty())
        return {};
    const QKeyCombination combination = ShortCut[0];
    const QString key = NameOfKey(combination.key());
    if (key.isEmpty())
        return {};
    QString text;
    for (const TModifierName& modifier : ModifierNames)
        if (combination.keyboardModifiers() & modifier.Modifier)
            text += QString::fromUtf8(modifier.Name) + QLatin1Char('+');
    return text + key;
}

} // namespace ShortCutUtils
