#pragma once
// Gives a test a global protocol manager for the code under test to report to,
// and puts back whatever was there before.
#include "core/ProtocolUtils.h"

namespace TestSupport {

class ScopedProtocolManager
{
public:
    ScopedProtocolManager() : FSaved(ProtocolManager) { ProtocolManager = &FManager; }
    ~ScopedProtocolManager() { ProtocolManager = FSaved; }
    ScopedProtocolManager(const ScopedProtocolManager&) = delete;
    ScopedProtocolManager& operator=(const ScopedProtocolManager&) = delete;

private:
    TProtocolManager FManager;
    TProtocolManager* FSaved;
};

} // namespace TestSupport
