#pragma once
// What the layers below the client leave to a desktop: the system beep (a
// refused password) and the wait cursor while a file is read, written or a
// table sorted. The client's main window installs both for its lifetime;
// without them (the service, tests without a window) both do nothing.
namespace DesktopHooks {

void Install();
void Remove();

} // namespace DesktopHooks
