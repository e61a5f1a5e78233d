#pragma once
// The page "Protokoll": the client's protocol entries (type, time, text) as
// the protocol manager collects them, the newest selected. New entries come
// one by one from the main window; the grid keeps the newest MaxRows entries.
#include "client/model/ClientStartUp.h"

#include <QWidget>

class QTableWidget;
class TProtocolItem;

class TProtocolView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int MaxRows = 5000;

    explicit TProtocolView(const TClientParts& Parts, QWidget* Parent = nullptr);

    // Fills the grid again from the protocol manager's list.
    void UpdateView();
    // Appends the entry and selects it; beyond MaxRows the oldest row goes.
    void AddItem(const TProtocolItem& Item);

    QTableWidget* Grid() const { return FGrid; }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void AppendRow(const TProtocolItem& Item);
    // A row is as high as its wrapped text, at least one line's row.
    void FitRowHeight(int Row);
    void FitRowHeights();
    void DropOldestRow();
    void SelectNewest();

    TClientParts FParts;
    QTableWidget* FGrid;
    // Counts appended rows: the oldest row is the one with the lowest number,
    // also after the operator sorted the grid by a column.
    qint64 FSequence = 0;
    // The text column's width the rows were fitted to.
    int FFittedWidth = -1;
};
