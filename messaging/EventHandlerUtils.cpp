/*
 * Holds the three hub pointers, null until CreateEventHandlers runs, and GetColor, which asks a
 * hub's own callback for a colour.
 */
#include "messaging/EventHandlerUtils.h"

TMyEventHandler* MyEventHandler = nullptr;
TSameEventHandler* SameEventHandler = nullptr;
TEventHandler* EventHandler = nullptr;

bool TEventHandler::GetColor(int& aColor)
{
    if (!OnExecuteColorDialog)
        return false;
    // Starting from aColor means a handler that writes nothing leaves the colour as it was.
    int resultColor = aColor;
    const bool result = OnExecuteColorDialog(this, aColor, resultColor, {});
    aColor = resultColor;
    return result;
}

namespace EventHandlerUtils {

void CreateEventHandlers()
{
    // An existing hub is kept, along with its assigned handlers.
    if (!MyEventHandler)
        MyEventHandler = new TMyEventHandler;
    if (!SameEventHandler)
        SameEventHandler = new TSameEventHandler;
    if (!EventHandler)
        EventHandler = new TEventHandler;
}

void FreeEventHandlers()
{
    delete EventHandler;
    EventHandler = nullptr;
    delete SameEventHandler;
    SameEventHandler = nullptr;
    delete MyEventHandler;
    MyEventHandler = nullptr;
}

} // namespace EventHandlerUtils
