#pragma once
// Debug switches: 1200 numbered switches that code asks before it writes an
// optional diagnostic protocol entry. All start off; a list of numbers or a
// switch file can turn them on.
#include <QString>

#include <array>

enum TDebugState { DebugStateNone = 0, DebugStateAll = 1, DebugStateNothing = 2 };

class TDebugManager
{
public:
    static constexpr int SwitchCount = 1200;

    // The switch; false for a number outside 0..1199.
    bool DisplayMessage(int Index) const;
    void Clear() { Set(false); }
    void Nothing() { Set(false); }
    void All() { Set(true); }
    // Every switch off, then the switches of the comma-separated numbers on
    // (a part that is no number counts as 0; numbers out of range are ignored).
    void LoadIDs(const QString& IDs);
    // When the file exists: every switch off, then each line applied in order:
    // empty lines and lines starting with ";" are skipped; "All" / "Nothing"
    // (any case) before an optional ";" switch everything on / off; otherwise
    // "number" or "number;x[;...]" switches the number on, "number;-" off. A missing
    // file changes nothing.
    void LoadIDsFromFile(const QString& FileName);

    TDebugState DebugState = DebugStateNone;

private:
    void Set(bool Value) { D.fill(Value); }
    void SetSwitch(int Index, bool Value);

    std::array<bool, SwitchCount> D{};
};

// Both programs' one instance, made with the base managers.
extern TDebugManager* DebugManager;
