#pragma once
// A client logged in to a real service with the switchboard that hands what
// views and editors raise to the service, as the main window has it; what
// could not be sent is written down.
#include "client/model/ClientSwitchboard.h"
#include "tests/client/ClientServiceFixture.h"

#include <QStringList>

#include <memory>

class ClientSwitchboardTest : public ClientServiceTest
{
protected:
    void SetUp() override
    {
        ClientServiceTest::SetUp();
        Board = std::make_unique<TClientSwitchboard>(Parts());
        QObject::connect(Board.get(), &TClientSwitchboard::NotSent,
                         [this](const QString& T) { NotSent << T; });
    }

    // Widgets of the test go first (FreeWidgets), then the switchboard.
    void TearDown() override
    {
        FreeWidgets();
        Board.reset();
        ClientServiceTest::TearDown();
    }
    virtual void FreeWidgets() {}

    std::unique_ptr<TClientSwitchboard> Board;
    QStringList NotSent;
};
