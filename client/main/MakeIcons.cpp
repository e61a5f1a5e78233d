// Writes the client's drawn icons as the image files of its images folder.
// Run by the build: MakeIcons <images folder>.
#include "client/mainwindow/DrawnIcons.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s IMAGES_FOLDER\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int written = DrawnIcons::WriteIconFiles(QString::fromLocal8Bit(argv[1]));
    if (written != DrawnIcons::Names().size()) {
        std::fprintf(stderr, "%s: %d of %d icons written\n", argv[0], written,
                     int(DrawnIcons::Names().size()));
        return 1;
    }
    return 0;
}
