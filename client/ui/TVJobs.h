#pragma once
// The keyboard command set of the client's tree and table lists (expand and
// collapse, moving to the parent, column widths, font, indent, copy and paste
// of a cell) and their alternating row colours, for any QTreeView.
#include <QColor>
#include <QModelIndex>

#include <functional>

class QKeyEvent;
class QTreeView;

namespace TVJobs {

// Asks the list's owner to move a row up or down (Ctrl+Alt+Up / Down).
using TDragUpDownNode = std::function<void(QTreeView* Tree, const QModelIndex& Row, bool Up)>;

// Runs the command of the key and tells whether the key is used up:
//   Alt + keypad * or +             expand all rows
//   Alt + 7 or keypad /             collapse all rows
//   Alt + Left / Right              the current row's parent / the parent's next sibling
//   Ctrl + Alt + Up / Down          DragUpDownNode with the current row
//   Ctrl + Right / Left             the current column 2 pixels wider / narrower
//   Shift + Ctrl + Right / Left     every column 2 pixels wider / narrower
//   Shift + Ctrl + Alt + keypad + / -   font one point larger / smaller (header too)
//   Shift + Ctrl + Alt + F          bold font on / off (header too)
//   Shift + Ctrl + Alt + Right / Left   indent one pixel more / less
//   Ctrl + C or Ctrl + Insert       the current cell's text to the clipboard (not used up)
//   Ctrl + V or Shift + Insert      the clipboard's text into the current cell when it
//                                   can be edited (not used up)
bool HandleTreeKeyDown(QTreeView* Tree, QKeyEvent* Event, const TDragUpDownNode& DragUpDownNode = {});
// Runs HandleTreeKeyDown for every key pressed in the tree.
void InstallTreeKeys(QTreeView* Tree, TDragUpDownNode DragUpDownNode = {});

// The colour of a row: odd rows RGB 255, 255, 240, even rows 235, 252, 251.
QColor AlternateRowColor(int Row);
// Turns the alternating row colours on or off.
void SetAlternateRowColors(QTreeView* Tree, bool On);

} // namespace TVJobs
