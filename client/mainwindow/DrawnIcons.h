#pragma once
// The client's own icons, drawn in code: the 16 x 16 images of the images
// folder (status balls, bar and tool-bar images) and the tray's states. The
// build writes the image files with WriteIconFiles; the tray icon is drawn
// when it is needed.
#include <QIcon>
#include <QImage>
#include <QString>
#include <QStringList>

namespace DrawnIcons {

// Every icon name the client loads from "<images folder>/16x16/<name>.png".
QStringList Names();
// The icon of that name, Size x Size; a name without a drawing of its own gets
// a tile with its initial.
QImage Draw(const QString& Name, int Size = 16);
// Writes every icon of Names() into Folder + "/16x16"; the number written, -1
// when the folder cannot be made.
int WriteIconFiles(const QString& Folder);

enum class TTrayState { Red, Yellow };
QIcon TrayIcon(TTrayState State);

} // namespace DrawnIcons
