#include "client/ui/ShortCutUtils.h"

#include <QKeySequence>

#include <array>

namespace ShortCutUtils {

namespace {

struct TKeyName
{
    Qt::Key Key;
    const char* Name;
};

// Keys with German names. Letters, digits and the other characters of the
// keyboard stand for themselves, F1 to F24 are read directly, and keys without
// a German name (media keys and the like) go by Qt's name.
constexpr std::array KeyNames{
    TKeyName{Qt::Key_Backspace, "Rück"},
    TKeyName{Qt::Key_Tab, "Tab"},
    TKeyName{Qt::Key_Return, "Enter"},
    TKeyName{Qt::Key_Escape, "Esc"},
    TKeyName{Qt::Key_Space, "Leer"},
    TKeyName{Qt::Key_PageUp, "Bild auf"},
    TKeyName{Qt::Key_PageDown, "Bild ab"},
    TKeyName{Qt::Key_End, "Ende"},
    TKeyName{Qt::Key_Home, "Pos1"},
    TKeyName{Qt::Key_Left, "Links"},
    TKeyName{Qt::Key_Up, "Nach oben"},
    TKeyName{Qt::Key_Right, "Rechts"},
    TKeyName{Qt::Key_Down, "Nach unten"},
    TKeyName{Qt::Key_Insert, "Einfg"},
    TKeyName{Qt::Key_Delete, "Entf"},
    TKeyName{Qt::Key_Plus, "+"},
    TKeyName{Qt::Key_Pause, "Pause"},
    TKeyName{Qt::Key_Print, "Druck"},
    TKeyName{Qt::Key_SysReq, "S-Abf"},
    TKeyName{Qt::Key_ScrollLock, "Rollen"},
    TKeyName{Qt::Key_NumLock, "Num-Feststell"},
    TKeyName{Qt::Key_CapsLock, "Feststell"},
    TKeyName{Qt::Key_Menu, "Menü"},
    TKeyName{Qt::Key_nobreakspace, "Festes Leer"},
    // "|" separates the fields of the item files that hold key texts.
    TKeyName{Qt::Key_Bar, "Senkrechter Strich"},
};

// Keys of the number pad carry this before their name ("Num 5", "Num Enter").
constexpr QLatin1String KeypadPrefix("Num ");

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
    TModifierName{Qt::MetaModifier, "Win"},
};

// Keys that only modify others are no shortcut of their own.
bool IsModifierKey(int Key)
{
    switch (Key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true;
    default:
        return false;
    }
}

// The name of a key without modifiers; empty for a key that has none.
QString NameOfKey(Qt::Key Key)
{
    if (Key == Qt::Key_Enter)
        Key = Qt::Key_Return;
    for (const TKeyName& key : KeyNames)
        if (key.Key == Key)
            return QString::fromUtf8(key.Name);
    if (Key < Qt::Key_Escape) {
        // A character key is named by its character (letters upper-case, as
        // Qt codes them); the blanks have their names above.
        const QChar c = Key <= 0xFFFF ? QChar(char16_t(Key)) : QChar();
        const bool named = c.category() != QChar::Other_Control && c.category() != QChar::Other_Surrogate &&
                           c.category() != QChar::Other_NotAssigned && !c.isSpace();
        return named ? QString(c) : QString();
    }
    if (Key >= Qt::Key_F1 && Key <= Qt::Key_F24)
        return QStringLiteral("F%1").arg(Key - Qt::Key_F1 + 1);
    if (Key >= Qt::Key_F25 && Key <= Qt::Key_F35)
        return {};
    if (Key == Qt::Key_unknown || IsModifierKey(Key))
        return {};
    // Qt's own name, where Qt reads it back as the same key.
    const QString name = QKeySequence(Key).toString(QKeySequence::PortableText);
    const QKeySequence back = QKeySequence::fromString(name, QKeySequence::PortableText);
    if (back.count() != 1 || back[0].toCombined() != int(Key) || name.contains(QLatin1Char('+')))
        return {};
    return name;
}

// The key of one name (no modifiers); Qt::Key_unknown when it is none.
Qt::Key KeyOfName(const QString& Name)
{
    for (const TKeyName& key : KeyNames)
        if (Name.compare(QString::fromUtf8(key.Name), Qt::CaseInsensitive) == 0)
            return key.Key;
    if (Name.size() == 1) {
        // A letter is its upper-case key, as Qt codes letters; one whose
        // upper case lies beyond Latin-1 (ß, µ) keeps its own code.
        const QChar c = Name.at(0);
        const QChar upper = c.toUpper();
        const Qt::Key key = Qt::Key(upper.unicode() <= 0xFF ? upper.unicode() : c.unicode());
        return NameOfKey(key).isEmpty() ? Qt::Key_unknown : key;
    }
    if (Name.size() >= 2 && (Name.at(0) == QLatin1Char('F') || Name.at(0) == QLatin1Char('f'))) {
        bool ok = false;
        const int n = Name.mid(1).toInt(&ok);
        if (ok && n >= 1 && n <= 24 && !Name.mid(1).startsWith(QLatin1Char('0')))
            return Qt::Key(Qt::Key_F1 + n - 1);
        if (ok)
            return Qt::Key_unknown;
    }
    // A key without German name by Qt's name, and only by that: "Home" is
    // no second name of "Pos1".
    const QKeySequence sequence = QKeySequence::fromString(Name, QKeySequence::PortableText);
    if (sequence.count() != 1 || sequence[0].keyboardModifiers() != Qt::NoModifier)
        return Qt::Key_unknown;
    const Qt::Key key = sequence[0].key();
    return NameOfKey(key).compare(Name, Qt::CaseInsensitive) == 0 ? key : Qt::Key_unknown;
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
    qsizetype split = text.lastIndexOf(QLatin1Char('+'));
    if (split == text.size() - 1)
        split = split == 0 ? -1 : text.lastIndexOf(QLatin1Char('+'), split - 1);
    QString keyName = split < 0 ? text : text.mid(split + 1);
    Qt::KeyboardModifiers modifiers;
    if (keyName.startsWith(KeypadPrefix, Qt::CaseInsensitive)) {
        keyName = keyName.mid(KeypadPrefix.size());
        modifiers |= Qt::KeypadModifier;
    }
    Qt::Key key = KeyOfName(keyName);
    if (key == Qt::Key_unknown)
        return {};
    if (modifiers & Qt::KeypadModifier && key == Qt::Key_Return)
        key = Qt::Key_Enter;
    if (split == 0)
        return {};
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
    }
    return QKeySequence(QKeyCombination(modifiers, key));
}

QString ShortCutToText(const QKeySequence& ShortCut)
{
    if (ShortCut.isEmpty())
        return {};
    const QKeyCombination combination = ShortCut[0];
    QString key = NameOfKey(combination.key());
    if (key.isEmpty())
        return {};
    if (combination.keyboardModifiers() & Qt::KeypadModifier)
        key.prepend(KeypadPrefix);
    QString text;
    for (const TModifierName& modifier : ModifierNames)
        if (combination.keyboardModifiers() & modifier.Modifier)
            text += QString::fromUtf8(modifier.Name) + QLatin1Char('+');
    return text + key;
}

} // namespace ShortCutUtils
