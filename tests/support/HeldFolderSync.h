#pragma once
// Holds back the end of a new journal's first append after its folder's
// sync, while Hold is true, and counts how often a journal asked (which it
// does only once the syncs of its record and its folder are through).
#include "persistence/TableJournal.h"

class THeldFolderSync
{
public:
    THeldFolderSync()
    {
        TTableJournal::HoldFolderSync = [this] {
            ++Asked;
            return Hold;
        };
    }
    ~THeldFolderSync() { TTableJournal::HoldFolderSync = nullptr; }
    THeldFolderSync(const THeldFolderSync&) = delete;
    THeldFolderSync& operator=(const THeldFolderSync&) = delete;

    int Asked = 0;
    bool Hold = true;
};
