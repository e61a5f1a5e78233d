// A second start of the client for the same user: the running client's window
// comes up and the operator is told in a window, not only on standard error.
#include "client/model/ClientInstance.h"
#include "platform/SingleInstance.h"
#include "tests/client/ScriptedQuestions.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitSupport.h"

#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

TEST(ClientInstanceTest, ASecondStartBringsTheRunningClientUpAndSaysSoInAWindow)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QString name = QStringLiteral("Quorvex-") + QUuid::createUuid().toString(QUuid::Id128);
    TSingleInstance running(name, runtime.path());
    TScriptedQuestions questions;
    ASSERT_TRUE(ClientInstance::Acquire(running, QStringLiteral("TfrmMain"), questions));
    EXPECT_TRUE(questions.Messages.isEmpty()) << "the first start runs without a word";
    QStringList shown;
    QObject::connect(&running, &TSingleInstance::ShowRequested,
                     [&](const QString& Window) { shown.append(Window); });

    TSingleInstance second(name, runtime.path());
    EXPECT_FALSE(ClientInstance::Acquire(second, QStringLiteral("TfrmMain"), questions));
    EXPECT_EQ(questions.Messages, QStringList{ClientInstance::AlreadyRunningText});
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !shown.isEmpty(); }));
    EXPECT_EQ(shown, QStringList{QStringLiteral("TfrmMain")});

    // Once the first has ended, the next start runs.
    running.Release();
    TSingleInstance third(name, runtime.path());
    EXPECT_TRUE(ClientInstance::Acquire(third, QStringLiteral("TfrmMain"), questions));
    EXPECT_EQ(questions.Messages.size(), 1);
}

} // namespace
