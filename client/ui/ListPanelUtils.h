#pragma once
// The framed column of clickable rows that serves as the drop-down list of
// combo panels and menus: single selection, rows known by identifier.
#include "core/ColorUtilsFMX.h"

#include <QByteArray>
#include <QListWidget>

#include <functional>

class QLabel;

class TListPanel : public QListWidget
{
    Q_OBJECT

public:
    // The row colours: normal, under the mouse, selected (a selected colour
    // of $FFC0C0C0 is shown as $FFF0F0F0).
    TListPanel(QWidget* Parent, int Left, int Top, int Width, int Height, TAlphaColor StartColor = 0xFFFFFFFF,
               TAlphaColor StopColor = 0xFFF0FFFF, TAlphaColor SelectedColor = 0xFFC0C0C0);

    // A row at the end with its caption and identifier.
    QListWidgetItem* AddItem(int Height, const QString& Caption, const QByteArray& ID = {},
                             bool Enabled = true);
    // The selected row's identifier; empty without selection.
    QByteArray GetID() const;
    // Selects the row with that identifier (ignoring case); nothing when no row has it.
    void SetID(const QByteArray& ID);
    // The height of all rows, as the popups size themselves to it.
    int ItemsHeight() const;
    // Puts a label (and, when the file is given, a 16 x 16 image at (2, 4))
    // into the row in place of its drawn text; both let the mouse through to
    // the row.
    QLabel* AddRowLabel(QListWidgetItem* Item, const QString& Text, int X, int Y, int Width,
                        const QString& FontFamily, int FontSize, const QString& ImageFileName = {});
    // What a chosen row shows in an edit: its caption, else its text.
    static QString Caption(const QListWidgetItem* Item);

    std::function<void(QListWidgetItem*)> OnClick;

    TAlphaColor StartColor() const { return FStartColor; }
    TAlphaColor StopColor() const { return FStopColor; }
    TAlphaColor SelectedColor() const { return FSelectedColor; }

    static constexpr int IDRole = Qt::UserRole + 1;
    static constexpr int CaptionRole = Qt::UserRole + 2;
    static constexpr int TagRole = Qt::UserRole + 3;

private:
    TAlphaColor FStartColor;
    TAlphaColor FStopColor;
    TAlphaColor FSelectedColor;
};
