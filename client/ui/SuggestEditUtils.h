#pragma once
// The suggestion drop-down of an edit: under the edit, a list of the
// suggestions that begin with the typed text (ignoring case), at most five rows
// high, chosen with the keyboard or the mouse. A typed text that equals a
// suggestion (ignoring case) chooses it at once and takes its spelling.
#include <QCompleter>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>

class QLineEdit;
class QStringListModel;

struct TSelectedItem
{
    QString Text;
    QVariant Data;
};

class TSuggestEdit : public QObject
{
    Q_OBJECT

public:
    static constexpr int DropDownCount = 5;

    // Attaches itself to the edit and lives as long as it.
    explicit TSuggestEdit(QLineEdit* Edit);

    // The suggestions, each with optional data; the choice is reset.
    void AssignItems(const QStringList& Items, const QVariantList& Data = {});
    const QStringList& Items() const { return FItems; }
    // Opens the drop-down with all suggestions.
    void ForceDropDown();
    // Acts as the Enter key: takes the highlighted row.
    void PressEnter();
    // The chosen suggestion, -1 for none. Setting it shows its text in the edit.
    int ItemIndex() const { return FItemIndex; }
    void SetItemIndex(int Index);
    TSelectedItem SelectedItem() const;
    // The texts the drop-down lists now.
    QStringList ListedItems() const;
    QCompleter* Completer() const { return FCompleter; }

signals:
    // A suggestion was chosen (by typing, the keyboard, the mouse or the caller).
    void ItemChanged(QLineEdit* Edit);

private:
    void TextEdited(const QString& Text);
    void Update(const QString& Text);
    void ShowRows(const QStringList& Rows);
    void TakeEntry(int Index, bool FromList);

    QPointer<QLineEdit> FEdit;
    QStringList FItems;
    QVariantList FData;
    QStringListModel* FModel;
    QCompleter* FCompleter;
    // Listed row -> suggestion index.
    QList<int> FRows;
    int FItemIndex = -1;
    int FLastClickedIndex = -1;
    bool FDontTrack = false;
};
