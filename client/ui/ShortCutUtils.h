#pragma once
// Shortcut texts in German ("Strg+N", "Umsch+Strg+E", "Entf", "Esc" ...),
// read and written through the client's own table of key names, so menus
// show the same words whatever translations Qt has loaded.
#include <QKeySequence>
#include <QString>
#include <QStringList>

namespace ShortCutUtils {

// The default shortcut texts of the client's actions, in their order.
const QStringList& DefaultShortCuts();

// The key of a German shortcut text; an empty sequence for a text that is no
// shortcut (unknown key or modifier names, or nothing after the last "+").
// Keys are named in German ("Entf", "Pos1", "Druck"), character keys by their
// character ("Strg++", "Strg+-", "Alt+Ä"), keys of the number pad with "Num "
// before them ("Num 5", "Num Enter"), the rest by Qt's name ("Volume Up").
QKeySequence TextToShortCut(const QString& Text);

// The German text of the first key of a sequence, modifiers in the order
// "Umsch", "Strg", "Alt", "Win"; empty for an empty sequence and for a key
// without name (a modifier key alone, F25 and above). Every other key reads
// back as itself.
QString ShortCutToText(const QKeySequence& ShortCut);

} // namespace ShortCutUtils
