#pragma once
// Start-up and shut-down of the managers every program needs first: the
// memory counters, the application state, the trace log (inactive until the
// program calls CheckActive), the protocol manager, the progress manager, the
// debug switches and the shell manager.
// Each program calls CreateBaseManagers() once after its Qt application object
// exists and FreeBaseManagers() before it goes; the managers of the higher
// layers are created after and freed before these.

// Creates the missing ones, in dependency order.
void CreateBaseManagers();

// Frees them in reverse order and leaves the globals empty.
void FreeBaseManagers();

namespace BaseManagers {

// The start-up and shut-down functions of every layer make and free their
// global instances with these two.
template <class T> void CreateOnce(T*& Global)
{
    if (!Global)
        Global = new T;
}

template <class T> void Free(T*& Global)
{
    delete Global;
    Global = nullptr;
}

} // namespace BaseManagers
