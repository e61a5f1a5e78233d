#pragma once
// What the ini-file store needs of a top-level widget to keep its position.
#include "core/FileRegistryUtils.h"

class QWidget;

class TWidgetPlacement : public TWindowPlacement
{
public:
    TWidgetPlacement(QWidget* Widget, const QString& Name) : FWidget(Widget), FName(Name) {}
    QString Name() const override { return FName; }
    int WindowState() const override;
    bool SetWindowState(int State) override;
    QRect Bounds() const override;
    void SetBounds(const QRect& Bounds) override;
    QSize PlacementArea() const override;
    QSize DesktopSize() const override;

private:
    QWidget* FWidget;
    QString FName;
};
