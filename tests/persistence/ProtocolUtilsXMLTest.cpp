/*
 * Checks when and where an XML document is filed for debugging. The program folder, the data
 * folder and the clock are replaced for the test, so the file names are known in advance. The same
 * document is saved first without the trigger file, then with it, and at last under names that
 * must fail, while a capture collects the errors reported.
 */
#include "core/FolderDefs.h"
#include "core/ProtocolUtils.h"
#include "persistence/XMLLib.h"
#include "platform/Clock.h"
#include "tests/support/ProtocolCapture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using TestSupport::ReadFile;

TEST(ProtocolUtilsXML, DocumentsAreFiledOnlyWhileTheTriggerExists)
{
    TestSupport::TScopedProgramFolder program;
    QTemporaryDir data;
    // Declared after the temporary folder, so the global path is reset before that folder is
    // removed.
    struct TDataFolder
    {
        explicit TDataFolder(const QString& Path) { FolderDefs::DataFolder = Path; }
        ~TDataFolder() { FolderDefs::Reset(); }
    } dataFolder(data.path());
    TScopedFixedClock clock(TestSupport::DateTime(2024, 3, 5, 14, 7, 9, 123));
    TXMLLib doc;
    TXMLNode* root = nullptr;
    ASSERT_TRUE(doc.CreatePathAndNode(QStringLiteral("Auftrag"), root));
    new TXMLNode(root, "Anzahl", std::int32_t(2));
    TProtocolCapture capture;

    ProtocolManager->SaveXMLDebugFile(&doc, QStringLiteral("Auftrag"));
    // Without the trigger not even the folder is created.
    EXPECT_FALSE(QFileInfo::exists(data.filePath(QStringLiteral("Debug"))));

    // An empty Debug.txt in the program folder is the trigger; its presence alone counts.
    ASSERT_TRUE(TestSupport::WriteFile(program.File(QStringLiteral("Debug.txt")), QByteArray()));
    ProtocolManager->SaveXMLDebugFile(static_cast<TXMLLib*>(nullptr), QStringLiteral("leer"));
    EXPECT_FALSE(QFileInfo::exists(data.filePath(QStringLiteral("Debug"))));
    ProtocolManager->SaveXMLDebugFile(&doc, QStringLiteral("Auftrag"));
    ProtocolManager->SaveXMLDebugFile(&doc, QString());
    const QString folder = data.filePath(QStringLiteral("Debug/Xml/"));
    // The fixed time down to the millisecond, with month, day and hour padded to two digits. An
    // empty description leaves just this stamp before the extension.
    const QString stamp = QStringLiteral("2024_03_05_14_07_09_123-");
    EXPECT_EQ(ReadFile(folder + stamp + QStringLiteral("Auftrag.xml")), doc.ToString());
    EXPECT_EQ(ReadFile(folder + stamp + QStringLiteral(".xml")), doc.ToString());
    EXPECT_TRUE(capture.Texts().isEmpty());

    // Within one millisecond the same description names the same file.
    new TXMLNode(root, "Nachtrag");
    ProtocolManager->SaveXMLDebugFile(&doc, QStringLiteral("Auftrag"));
    EXPECT_EQ(ReadFile(folder + stamp + QStringLiteral("Auftrag.xml")), doc.ToString());

    // A file that cannot be written, a description that leads elsewhere.
    ASSERT_TRUE(QDir().mkpath(folder + stamp + QStringLiteral("Sperre.xml")));
    ProtocolManager->SaveXMLDebugFile(&doc, QStringLiteral("Sperre"));
    ProtocolManager->SaveXMLDebugFile(&doc, QStringLiteral("../../weg"));
    const QStringList errors = capture.Texts(ptError);
    ASSERT_EQ(errors.size(), 2) << capture.Texts().join(u'|').toStdString();
    EXPECT_TRUE(
        errors.at(0).startsWith(QStringLiteral("TProtocolManager.SaveXMLDebugFile... Cannot write ")));
    EXPECT_TRUE(errors.at(1).startsWith(
        QStringLiteral("TProtocolManager.SaveXMLDebugFile... FileDescription is no file name")));
    // Auftrag.xml, saved twice, and the one without a description; the folder Sperre.xml is not
    // counted, and the refused saves left no file here.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2);
}
