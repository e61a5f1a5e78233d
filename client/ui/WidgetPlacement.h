#pragma once
// What the ini-file store needs of a top-level widget to keep its position,
// and the edit windows' use of it: the place where the operator left them.
#include "core/FileRegistryUtils.h"

#include <QSize>

#include <memory>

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

// An edit window's place in the ini-file store under Name: restored on its
// first show (else the default size, centred on the screen), saved on close.
// A window laid out for one size only keeps its stored position but always
// opens at that size.
class TEditorPlacement
{
public:
    enum class TSize { Stored, AlwaysDefault };
    TEditorPlacement(QWidget* Widget, const QString& Name, const QSize& DefaultSize,
                     TSize Size = TSize::Stored);
    ~TEditorPlacement();
    TEditorPlacement(const TEditorPlacement&) = delete;
    TEditorPlacement& operator=(const TEditorPlacement&) = delete;

    // Only the first call does anything.
    void Restore();
    void Save();

private:
    QWidget* FWidget;
    TWidgetPlacement FPlacement;
    QSize FDefaultSize;
    TSize FSize;
    std::unique_ptr<TFileRegistry> FRegistry;
};
