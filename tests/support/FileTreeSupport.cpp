/*
 * Walks a folder recursively and turns it into a map, so that two trees can be compared with one
 * equality check. Keys are relative to the root, which makes trees at different places comparable.
 */
#include "tests/support/FileTreeSupport.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace TestSupport {

QMap<QString, QByteArray> FolderTree(const QString& Root)
{
    QMap<QString, QByteArray> tree;
    const QDir root(Root);
    QDirIterator it(Root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString path = root.relativeFilePath(info.absoluteFilePath());
        // Must come before isDir, which follows links and would report a link to a folder as a
        // folder.
        if (info.isSymLink())
            tree.insert(path, "<link>");
        else if (info.isDir())
            tree.insert(path, "<folder>");
        else
            tree.insert(path, ReadFile(info.absoluteFilePath()));
    }
    return tree;
}

} // namespace TestSupport
