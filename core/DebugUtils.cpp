/*
 * Keeps a fixed array of on/off switches and fills it from a number list or a file. Both loaders
 * clear the array first and then pass numbers through SetSwitch, which, like DisplayMessage,
 * ignores numbers outside the array. DebugManager is null until an instance is assigned to it.
 */
#include "core/DebugUtils.h"

#include "core/FilesAndFoldersUtils.h"
#include "core/FormatUtils.h"
#include "core/WStrings.h"
#include "platform/CodePage.h"

#include <QFileInfo>
#include <QStringList>

TDebugManager* DebugManager = nullptr;

bool TDebugManager::DisplayMessage(int Index) const
{
    return Index >= 0 && Index < SwitchCount && D[std::size_t(Index)];
}

void TDebugManager::SetSwitch(int Index, bool Value)
{
    if (Index >= 0 && Index < SwitchCount)
        D[std::size_t(Index)] = Value;
}

void TDebugManager::LoadIDs(const QString& IDs)
{
    Clear();
    TTokenizer tokens(IDs, 1, QStringLiteral(","));
    while (!tokens.TokenEnd())
        SetSwitch(FormatUtils::TextToIntDef(tokens.TokenNext(), 0), true);
}

void TDebugManager::LoadIDsFromFile(const QString& FileName)
{
    if (!QFileInfo(FileName).isFile())
        return;
    const QString text = CodePage::AnsiToUnicode(File2Str(FileName));
    Clear();
    for (QString line : text.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        // Later lines override earlier ones: "All" followed by "17;-" leaves 17 off and the rest
        // on. Without a ";" the second part is empty, which switches on.
        const QStringList parts = line.split(u';');
        const QString& first = parts.at(0);
        const QString second = parts.value(1);
        if (first.compare(QLatin1String("All"), Qt::CaseInsensitive) == 0)
            All();
        else if (first.compare(QLatin1String("Nothing"), Qt::CaseInsensitive) == 0)
            Nothing();
        else
            SetSwitch(FormatUtils::TextToIntDef(first, 0), second != QLatin1String("-"));
    }
}
