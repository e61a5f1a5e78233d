/*
 * Gives import tests their own patient, options and managers in place of the global ones, and puts
 * the old pointers back afterwards. Tests start an import with Import, which runs the event loop
 * until the manager is idle, and then read Patient, Protocol and NewPatientEvents.
 */
#pragma once
// The BDT import's globals for a test: an empty import patient, client options
// and fresh import managers, all put back at the end.
#include "messaging/BDTAppManagerUtils.h"
#include "messaging/BDTImportGlobals.h"
#include "messaging/JobManagerUtils.h"
#include "messaging/OptionsUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/WatchManagerUtils.h"
#include "platform/CodePage.h"
#include "platform/DateFormat.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/ProtocolCapture.h"
#include "tests/support/WaitSupport.h"

#include <gtest/gtest.h>

class TBDTImportFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A manager left over from another test would bring its handlers and waiting files along.
        ASSERT_EQ(BDTAppManager, nullptr);
        FSavedPatient = BDTPatient;
        FSavedOptions = Options;
        // Both pointers are set before the managers are created, so the managers find the test's
        // objects from the start.
        BDTPatient = &Patient;
        Options = &ClientOptions;
        CreateBDTImportGlobals();
        BDTAppManager->OnNewBDTPatient = [this](TPersistent* Sender) {
            // The manager must pass itself as the sender.
            EXPECT_EQ(Sender, BDTAppManager);
            ++NewPatientEvents;
        };
    }
    void TearDown() override
    {
        // Freed while the patient and options they work with are still in place.
        FreeBDTImportGlobals();
        BDTPatient = FSavedPatient;
        Options = FSavedOptions;
    }

    // Runs an import to its end.
    void Import(const QString& File)
    {
        BDTAppManager->ImportBDTFile(Folder.Path(), File);
        // The import works with timers, so the loop has to run; a wait without success fails here.
        EXPECT_TRUE(TestSupport::WaitUntil([] { return !BDTAppManager->Importing(); }));
    }

    // The patient's filled fields in a fixed order, "name=value" joined by "|".
    static QString PatientText(const TPatient& p)
    {
        QStringList parts;
        // Skips empty values, so expected texts list just what was filled.
        const auto add = [&](const char* name, const QByteArray& value) {
            if (!value.isEmpty())
                parts << QString::fromUtf8(name) + u'=' + CodePage::AnsiToUnicode(value);
        };
        add("AISID", p.AISID());
        add("Titel", p.Titel());
        add("Vorname", p.Vorname());
        add("Nachname", p.Nachname());
        // Zero stands for no birth date.
        if (p.Geburtsdatum() != 0)
            parts << "Geburtsdatum=" + DateFormat::FormatDateTime("dd.mm.yyyy", p.Geburtsdatum());
        add("Geschlecht", p.Geschlecht());
        add("Strasse", p.Strasse());
        add("Plz", p.Plz());
        add("Ort", p.Ort());
        add("Telefon", p.Telefon());
        add("Mobil", p.Mobil());
        add("Email", p.Email());
        add("VersichertenNummer", p.VersichertenNummer());
        add("VersichertenStatus", p.VersichertenStatus());
        if (p.Privat())
            parts << "Privat";
        return parts.join(u'|');
    }

    TTempFolder Folder;
    TPatient Patient{nullptr};
    TOptions ClientOptions;
    TProtocolCapture Protocol;
    int NewPatientEvents = 0;

private:
    TPatient* FSavedPatient = nullptr;
    TOptions* FSavedOptions = nullptr;
};
