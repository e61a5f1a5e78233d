#pragma once
// Where an edit window stands: its position is kept in the ini-file store
// under the window's object name; its size is always the window's own, so a
// stored size never wins.
#include "core/FileRegistryUtils.h"

#include <QSize>

class QWidget;

class TEditWindowPlacement : public TWindowPlacement
{
public:
    TEditWindowPlacement(QWidget* Window, const QSize& Size);

    // The stored position, else centred on the screen; then the size.
    void Restore();
    // Remembers the position; the store reaches the disk with the others.
    void Store();

    QString Name() const override;
    int WindowState() const override { return 0; }
    bool SetWindowState(int State) override { return State == 0; }
    QRect Bounds() const override;
    void SetBounds(const QRect& Bounds) override;
    QSize PlacementArea() const override;
    QSize DesktopSize() const override;

private:
    QWidget* FWindow;
    QSize FSize;
    TFileRegistry FRegistry;
};
