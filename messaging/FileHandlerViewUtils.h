#pragma once
// Loads and saves the client's options (the global Options) in "Options.bin"
// of the database folder: the plain record form, no header, not encrypted.
#include <QString>

class TFileHandlerView
{
public:
    // Empty while the database folder is not set up.
    static QString GetOptionsBinFile();
    bool IsClassesChanged() const;
    // Loads the file (keeping the defaults when there is none or it cannot be
    // read), takes this machine's MAC address and makes an identity when there
    // is none. An identity that did not come from the file is saved at once,
    // so that the workstation keeps it across starts.
    void LoadClasses();
    // Saves the options when they are changed; a failed save leaves them
    // changed for the next try.
    void SaveClasses();
};

extern TFileHandlerView* FileHandlerView;
