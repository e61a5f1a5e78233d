#pragma once
// The client's icons: PNG files in the subfolder "16x16" of the images folder,
// named after the icon, loaded once and kept by name. A missing file gives a
// null icon and one protocol entry, or the icon the program draws itself.
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QString>

#include <functional>

class TImageList
{
public:
    explicit TImageList(const QString& ImageFolder = {});

    const QString& ImageFolder() const { return FImageFolder; }
    // Draws an icon whose file is missing, in its place (reported once as a
    // warning instead of an error per icon); unset: a missing icon is null.
    using TDrawIcon = std::function<QImage(const QString& Name)>;
    void SetDrawIcon(TDrawIcon Draw) { FDrawIcon = std::move(Draw); }
    // The icon of that name ("Kalender", "DeleteSilver" ...); null when its
    // file is missing or unreadable.
    QIcon Icon(const QString& Name) const;

    // Adds the image file as a 16 x 16 icon; its index, or -1 when the file
    // is missing or no image, leaving the list unchanged. Indices stay valid.
    int AddBitmapToImageList(const QString& FileName);
    // Adds the image, scaled to 16 x 16; its index.
    int AddImage(const QImage& Image);
    // Replaces the image at the index; false for an index outside the list.
    bool ReplaceImage(int Index, const QImage& Image);
    int Count() const { return int(FIcons.size()); }
    QIcon IconAt(int Index) const;
    // The image at the index as the list holds it (16 x 16, or an empty
    // image of another size); null outside the list.
    QImage ImageAt(int Index) const;
    static QSize ImageSize() { return QSize(16, 16); }
    void Clear();

private:
    QString FImageFolder;
    mutable QHash<QString, QIcon> FByName;
    TDrawIcon FDrawIcon;
    mutable bool FDrawnReported = false;
    QList<QIcon> FIcons;
    QList<QImage> FImages;
};
