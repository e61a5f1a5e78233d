// The two result lists: what a row shows, the search, opening the LDT or PDF
// by a double click on the row's halves, the menu, letting a result be
// fetched again, and deleting rows without touching the files.
#include "client/model/ClientStartUp.h"
#include "client/model/HubSignals.h"
#include "client/model/TableListModel.h"
#include "client/ui/ImageControlsUtils.h"
#include "client/ui/InfoPanelsUtils.h"
#include "client/ui/MyControlsUtils.h"
#include "client/ui/PopupHelperUtils.h"
#include "client/views/BefundeView.h"
#include "client/views/EingehendeBefundeView.h"
#include "client/views/ServiceGate.h"
#include "core/DateTimeUtils.h"
#include "messaging/BefundJobsTblUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/ServiceConnectorUtils.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "tests/client/ClientServiceFixture.h"
#include "tests/client/ClientShots.h"
#include "tests/client/ScriptedQuestions.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/WaitSupport.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using TestSupport::WaitUntil;

namespace {

// Shows the two result lists on filled tables and drives them with mouse and keyboard, then checks
// the model's cells, the signals on the hubs, the scripted questions and the tables. AddRows puts
// the same three results into the laboratory's table and the receiver's, so that one test can run
// over both lists. The plain fixture works with a client that is not logged in, where deleting and
// fetching again are refused; the derived one swaps in a logged-in client and fills it with the
// same rows. A view is made from the client's parts, so the rows have to be there before Show and
// the client has to outlive the view.
class BefundViewsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Client->SetQuestions(&Questions);
        AddRows();
    }

    void AddRows()
    {
        const TClientParts& parts = Client->Parts();
        // Own patients and practices name the fetched results, the senders'
        // ones the filed results.
        qRegisterMetaType<TBefundJob*>();
        // Two passes fill the two pairs of tables with the same patient and practice, under the
        // IDs that Add gives to the results, so names resolve in both lists.
        for (auto [patienten, mandanten] : {std::pair{parts.Patienten, parts.Mandanten},
                                            std::pair{parts.ReceiverPatienten, parts.ReceiverMandanten}}) {
            TPatient* patient = patienten->Add();
            // The names are single-byte text as the tables hold it: \xFC is ü and \xDF is ß, which
            // the views have to turn into "Jürgen" and "Weiß".
            patient->SetVorname("J\xFCrgen");
            patient->SetNachname("Wei\xDF");
            patient->SetID(PatientenID);
            TMandant* mandant = mandanten->Add();
            mandant->SetBSNR("381234500");
            mandant->SetInstitutionsname("Praxis Dr. Mustermann");
            mandant->SetID(MandantenID);
        }
        // The order matters: tests take A1000 as item 0 and A1001_2 as item 1 of either table.
        // A1000 has both files and a fetch time, A1001_2 lacks the PDF and the fetch.
        for (TBefundJobs* table : {parts.BefundJobs, parts.ReceiverBefundJobs}) {
            Add(table, "A1000", "A1000", true, true, 46000.5);
            Add(table, "A1001_2", "A1001", true, false, 0);
            // Of an order whose practice and patient are unknown here.
            TBefundJob* stray = Add(table, "Z9999", "Z9999", false, true, 0);
            stray->SetPatientenID("unbekannt");
            stray->SetMandantenID("unbekannt");
        }
    }

    // Fills a result with the common patient and practice and writes the files it names. A caller
    // that wants other IDs or times sets them again on the returned job, as the stray result does.
    TBefundJob* Add(TBefundJobs* Table, const QByteArray& Raw, const QByteArray& Nummer, bool Ldt, bool Pdf,
                    double Abruf)
    {
        TBefundJob* job = Table->Add();
        job->SetAuftragsNummerRaw(Raw);
        job->SetAuftragsnummer(Nummer);
        job->SetPatientenID(PatientenID);
        job->SetMandantenID(MandantenID);
        job->SetAbruf(Abruf);
        // Times are days with a fraction: 46000.5 is 09.12.2025 12:00 and 46001.25 is 10.12.2025
        // 06:00. A fetched result arrives at its fetch time, others at the fixed later one.
        job->SetEingang(Abruf > 0 ? Abruf : 46001.25);
        // Both tables hold the same numbers, so the laboratory's files get "-lab" in their names;
        // otherwise the two rows would share one file and a check could not tell them apart.
        const QString stem =
            Files.Path(QString::fromLatin1(Raw) + (Table == Client->Parts().BefundJobs ? "-lab" : ""));
        // Without the flag the name stays empty, which stands for a result that has no such file,
        // unlike a name whose file has gone from the disk.
        if (Ldt)
            job->SetLDTDateiname(
                CodePage::UnicodeToAnsi(Files.Write(QFileInfo(stem).fileName() + ".ldt", "01380008220\r\n")));
        if (Pdf)
            job->SetPDFDateiname(
                CodePage::UnicodeToAnsi(Files.Write(QFileInfo(stem).fileName() + ".pdf", "%PDF-1.4\n")));
        return job;
    }

    template <class View> std::unique_ptr<View> Show()
    {
        auto view = std::make_unique<View>(Client->Parts());
        view->resize(1300, 500);
        view->show();
        // Pending events are handled here so that the layout has settled before a test reads row
        // positions or the width of the viewport.
        QApplication::processEvents();
        return view;
    }

    // Both lists of results: the laboratory's own ones and the practice's
    // incoming ones.
    struct TResults
    {
        bool Own;
        TBefundJobs* Table;
    };
    // The tables are looked up at each call, because the logged-in fixture replaces the client and
    // with it the tables.
    std::vector<TResults> BothLists() const
    {
        return {{true, Client->Parts().BefundJobs}, {false, Client->Parts().ReceiverBefundJobs}};
    }
    std::unique_ptr<TBefundListView> ShowList(bool Own)
    {
        if (Own)
            return Show<TBefundeView>();
        return Show<TEingehendeBefundeView>();
    }

    // Finds a row by the raw order number shown in column 1, or gives -1. The first match wins, so
    // rows with the same number have to be looked up by their ID instead.
    static int RowOf(const TBefundListView& View, const QByteArray& Raw)
    {
        for (int row = 0; row < View.Model()->rowCount(); ++row)
            if (View.Model()->index(row, 1).data().toString() == QString::fromLatin1(Raw))
                return row;
        return -1;
    }

    // Gives the middle of a row in viewport coordinates. X is left to the caller because the half
    // of the row that is hit decides between LDT and PDF.
    static QPoint At(const TBefundListView& View, int Row, int X)
    {
        return QPoint(X, View.MultiList()->rowViewportPosition(Row) + TMultiList::RowHeight / 2);
    }

    // A plain click comes first at the same point, so the row has had an ordinary click by the
    // time the double click reaches it.
    static void DoubleClick(const TBefundListView& View, int Row, int X)
    {
        QWidget* viewport = View.MultiList()->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, At(View, Row, X));
        QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, At(View, Row, X));
    }

    // The entries of the menu a right click on the row opens.
    static QStringList MenuOf(const TBefundListView& View, int Row,
                              Qt::KeyboardModifiers Modifiers = Qt::NoModifier)
    {
        // The click lands at x 40 of the row, and what it opened is read from the popup helper. No
        // menu gives an empty list, so a comparison fails instead of a null pointer being used.
        QTest::mouseClick(View.MultiList()->viewport(), Qt::RightButton, Modifiers, At(View, Row, 40));
        QStringList entries;
        QMenu* menu = View.PopupHelper()->Menu();
        if (!menu)
            return entries;
        for (QAction* a : menu->actions())
            entries << (a->isSeparator() ? QStringLiteral("-") : a->text());
        // The menu is closed again so that it does not take the next mouse event, but the helper
        // still holds it, and Entry can look up its actions afterwards.
        menu->close();
        return entries;
    }

    // Needs a menu that was opened before, normally by MenuOf, since the pointer is used without a
    // check. Gives null when no entry has exactly this text.
    static QAction* Entry(const TBefundListView& View, const QString& Text)
    {
        for (QAction* a : View.PopupHelper()->Menu()->actions())
            if (a->text() == Text)
                return a;
        return nullptr;
    }

    TTempFolder Files;
    TScriptedQuestions Questions;
    // Declared after Files and Questions, so it is destroyed before them; the client has been
    // given the address of Questions.
    std::unique_ptr<TClientStartUp> Client = std::make_unique<TClientStartUp>();
    // A page in the main window at its minimum size (870 x 535), beside the
    // bar (200) and under the header (61).
    static constexpr QSize MinimumPage{670, 474};
    // Results and master data are tied together by these IDs alone. The stray result gets
    // "unbekannt" in both places and so finds neither patient nor practice.
    const QByteArray PatientenID = "P-4711";
    const QByteArray MandantenID = "M-0815";
};

// The same rows, held by a client logged in to a real service: deleting and
// fetching again are the service's and allowed only then (the rows stay
// local; the test looks at what the views raise).
class BefundViewsLoggedInTest : public BefundViewsTest
{
protected:
    // Does not call the base SetUp, which would fill the client that is thrown away here. The
    // questions are handed over when the new client is made.
    void SetUp() override
    {
        Client.reset();
        Client = Service.Client(Questions);
        const TClientParts& parts = Client->Parts();
        // The tables are emptied first, so that whatever the login brought in cannot disturb the
        // row counts and item positions the tests rely on.
        for (TPatienten* table : {parts.Patienten, parts.ReceiverPatienten})
            table->Clear();
        for (TMandanten* table : {parts.Mandanten, parts.ReceiverMandanten})
            table->Clear();
        for (TBefundJobs* table : {parts.BefundJobs, parts.ReceiverBefundJobs})
            table->Clear();
        AddRows();
    }

    void TearDown() override
    {
        // Members of this class are destroyed before those of the base, so without the reset below
        // the client would outlive the service it is connected to. The connect timer is stopped
        // before that.
        Client->Parts().Connector->StopConnectTimer();
        Client.reset();
    }

    TLoggedInService Service;
};

TEST_F(BefundViewsTest, RowsShowTheirColumnsAndFileNamesAndTheSearchFindsThemByPatientPracticeAndRawNumber)
{
    for (bool own : {true, false}) {
        SCOPED_TRACE(own ? "Befunde" : "EingehendeBefunde");
        std::unique_ptr<TBefundListView> view;
        if (own)
            view = Show<TBefundeView>();
        else
            view = Show<TEingehendeBefundeView>();
        TTableListModel* model = view->Model();
        QStringList captions;
        // The captions are compared as a whole list, so a column that is added, moved or renamed
        // shows up here, and the column numbers used below stay tied to it.
        for (int c = 0; c < model->columnCount(); ++c)
            captions << model->headerData(c, Qt::Horizontal).toString();
        EXPECT_EQ(captions, (QStringList{"Datum", "Auftragsnummer", "Patient", "Mandant", "BSNR", "Befundart",
                                         own ? "Abruf" : "Eingang"}));
        ASSERT_EQ(model->rowCount(), 3);
        const int a = RowOf(*view, "A1000");
        const int b = RowOf(*view, "A1001_2");
        const int z = RowOf(*view, "Z9999");
        ASSERT_GE(a, 0);
        EXPECT_TRUE(model->index(a, 2).data().toString().contains(QStringLiteral("Weiß")));
        EXPECT_EQ(model->index(a, 3).data().toString(), QStringLiteral("Praxis Dr. Mustermann"));
        EXPECT_EQ(model->index(a, 4).data().toString(), QStringLiteral("381234500"));
        EXPECT_EQ(model->index(a, 5).data().toString(), QStringLiteral("Laborbefund"));
        // The same text fits both lists although one shows the fetch and the other the arrival:
        // Add gives a fetched result the same value, 46000.5, for both.
        EXPECT_EQ(model->index(a, 6).data().toString(), QStringLiteral("09.12.2025 12:00"));
        // Not fetched yet: no fetch time. Incoming results show their arrival.
        EXPECT_EQ(model->index(b, 6).data().toString().isEmpty(), own);
        // The second line: the LDT under the patient, the PDF under the practice.
        EXPECT_TRUE(model->index(a, 2).data(TTableListModel::SecondLineRole).toString().endsWith(".ldt"));
        EXPECT_TRUE(model->index(a, 3).data(TTableListModel::SecondLineRole).toString().endsWith(".pdf"));
        EXPECT_TRUE(model->index(b, 3).data(TTableListModel::SecondLineRole).toString().isEmpty());
        EXPECT_TRUE(model->index(z, 2).data(TTableListModel::SecondLineRole).toString().isEmpty());
        for (int c : {2, 3, 4})
            EXPECT_TRUE(model->index(z, c).data().toString().isEmpty()) << "unknown practice and patient";

        // Part of a word is enough and case is ignored: "wei" finds Weiß, "38123" the start of the
        // BSNR, "_2" the raw number alone. "Laborbefund" finds nothing although column 5 shows it,
        // so that column is not searched. The empty text comes last and brings back all three
        // rows.
        const struct
        {
            const char* Search;
            QStringList Rows;
        } searches[] = {
            {"wei", {"A1000", "A1001_2"}},
            {"Mustermann", {"A1000", "A1001_2"}},
            {"38123", {"A1000", "A1001_2"}},
            {"_2", {"A1001_2"}},
            {"Z99", {"Z9999"}},
            {"Laborbefund", {}},
            {"", {"A1000", "A1001_2", "Z9999"}},
        };
        for (const auto& s : searches) {
            view->Search()->Edit()->setText(QString::fromLatin1(s.Search));
            // The view is updated directly, so that the model is filtered by the new text before
            // its rows are read.
            view->UpdateView();
            QStringList rows;
            for (int r = 0; r < model->rowCount(); ++r)
                rows << model->index(r, 1).data().toString();
            // Sorted because the check is about which rows are found, not about their order.
            rows.sort();
            EXPECT_EQ(rows, s.Rows) << "search " << s.Search;
        }
    }
}

TEST_F(BefundViewsTest, ADoubleClickOpensTheLdtOnTheLeftHalfAndThePdfOnTheRightAndNamesAMissingFile)
{
    auto view = Show<TEingehendeBefundeView>();
    QSignalSpy opened(Client->Parts().Hubs, &THubSignals::ShellExecuteRequested);
    const TBefundJobs& table = *Client->Parts().ReceiverBefundJobs;
    const int width = view->MultiList()->viewport()->width();
    const TBefundJob* a = table.GetItem(0);
    const TBefundJob* b = table.GetItem(1);
    const QString ldt = CodePage::AnsiToUnicode(a->LDTDateiname());
    const QString pdf = CodePage::AnsiToUnicode(a->PDFDateiname());
    // The middle itself still belongs to the left half: in a viewport 1298 wide, x 649 opens the
    // LDT and 650 the PDF.
    const struct
    {
        const char* Row;
        int X;
        QString Opened;
    } cases[] = {
        {"A1000", 20, ldt},
        {"A1000", width / 2, ldt},
        {"A1000", width / 2 + 1, pdf},
        {"A1000", width - 30, pdf},
        {"A1001_2", width - 30, QString()}, // no PDF: nothing
        {"A1001_2", 20, CodePage::AnsiToUnicode(b->LDTDateiname())},
    };
    for (const auto& c : cases) {
        opened.clear();
        DoubleClick(*view, RowOf(*view, c.Row), c.X);
        // The view keeps the x of the click, which is what the choice between the two files rests
        // on.
        EXPECT_EQ(view->MemX(), c.X);
        if (c.Opened.isEmpty()) {
            EXPECT_EQ(opened.count(), 0) << c.Row << " at " << c.X;
        } else {
            ASSERT_EQ(opened.count(), 1) << c.Row << " at " << c.X;
            // The first argument is the file to open; the second stays empty for a plain opening.
            EXPECT_EQ(opened.at(0).at(0).toString(), c.Opened);
            EXPECT_TRUE(opened.at(0).at(1).toString().isEmpty());
        }
    }
    // The click on the missing PDF of A1001_2 is among these cases: a result without a file name
    // is passed over in silence.
    EXPECT_TRUE(Questions.Messages.isEmpty());

    // Enter only makes the row active.
    opened.clear();
    view->MultiList()->setFocus();
    QTest::keyClick(view->MultiList(), Qt::Key_Return);
    EXPECT_EQ(opened.count(), 0);

    // Now the row still names the PDF but the file is gone. This case does get a message, with the
    // full path, and no request to open goes out.
    ASSERT_TRUE(QFile::remove(pdf));
    DoubleClick(*view, RowOf(*view, "A1000"), width - 30);
    EXPECT_EQ(opened.count(), 0);
    EXPECT_EQ(Questions.Messages, QStringList{QStringLiteral("Die Datei ") + pdf +
                                              QStringLiteral(" kann nicht geöffnet werden!")});
    EXPECT_EQ(table.Count(), 3) << "the row stays";
}

// A fetched result the service could not file says so in its row: "nicht
// abgelegt" where its arrival would be (the arrival below), why in the place
// of the file it lacks, and a double click there says why instead of opening
// anything. Its files that are filed open as usual.
TEST_F(BefundViewsTest, AResultNotFiledSaysWhyInItsRowAndWhenOpened)
{
    TBefundJobs* table = Client->Parts().ReceiverBefundJobs;
    const QString folder = QStringLiteral("/home/praxis/Laborbefunde der Praxis Dr. Mustermann");
    // An Abruf of 0 makes Add set the arrival to 46001.25, which is the 10.12.2025 06:00 expected
    // below. This result has its PDF but no LDT, the second one the reverse.
    TBefundJob* noLdt = Add(table, "A2000", "A2000", false, true, 0);
    noLdt->SetIsCorrupted(true);
    noLdt->SetErrorText(CodePage::UnicodeToAnsi(
        QStringLiteral("LDT-Datei nicht gespeichert! Der Ordner ") + folder +
        QStringLiteral("/LDT-Dateien aus dem Labor am See kann nicht angelegt werden, ") + folder +
        QStringLiteral(" ist eine Datei, kein Ordner.")));
    TBefundJob* noPdf = Add(table, "A2001", "A2001", true, false, 0);
    noPdf->SetIsCorrupted(true);
    noPdf->SetErrorText(CodePage::UnicodeToAnsi(QStringLiteral("PDF-Datei nicht gespeichert! Der Ordner ") +
                                                folder +
                                                QStringLiteral("/pdf ist eine Datei, kein Ordner.")));
    // The view adds this sentence to the stored error text, so the expected reasons are put
    // together from both parts.
    const QString comesAgain =
        QStringLiteral(" Das Labor bietet den Befund erneut an; er wird abgelegt, sobald das behoben ist.");
    const QString whyLdt = CodePage::AnsiToUnicode(noLdt->ErrorText()) + comesAgain;
    const QString whyPdf = CodePage::AnsiToUnicode(noPdf->ErrorText()) + comesAgain;
    const QString ldt = CodePage::AnsiToUnicode(noPdf->LDTDateiname());
    const QString pdf = CodePage::AnsiToUnicode(noLdt->PDFDateiname());

    auto view = Show<TEingehendeBefundeView>();
    const TTableListModel& model = *view->Model();
    const auto line = [&](const char* Raw, int Column) {
        return model.index(RowOf(*view, Raw), Column).data(TTableListModel::SecondLineRole).toString();
    };
    // The place of the reason depends on the file that is lacking: without the LDT it stands under
    // the date and the patient's line stays empty, without the PDF it stands under the practice.
    const struct
    {
        const char* Raw;
        QStringList Lines; // under date, patient and practice
    } rows[] = {
        {"A2000", {whyLdt, {}, pdf}},
        {"A2001", {{}, ldt, whyPdf}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Raw);
        const int row = RowOf(*view, r.Raw);
        ASSERT_GE(row, 0);
        EXPECT_EQ((QStringList{line(r.Raw, 0), line(r.Raw, 2), line(r.Raw, 3)}), r.Lines);
        EXPECT_EQ(model.index(row, 6).data().toString(), QStringLiteral("nicht abgelegt"));
        EXPECT_EQ(line(r.Raw, 6), QStringLiteral("10.12.2025 06:00")) << "when it came";
        EXPECT_TRUE(model.index(row, 6).data(Qt::DecorationRole).canConvert<QColor>()) << "marked";
    }
    const int filed = RowOf(*view, "A1000");
    // A result that was filed has no mark, so the decoration tells the two kinds apart.
    EXPECT_FALSE(model.index(filed, 6).data(Qt::DecorationRole).isValid());

    QSignalSpy opened(Client->Parts().Hubs, &THubSignals::ShellExecuteRequested);
    const int width = view->MultiList()->viewport()->width();
    // Each click ends in exactly one of two ways, a file or a message, and the empty field says
    // which is not expected. The message for a lacking LDT speaks of the whole result, the one for
    // a lacking PDF of that file alone.
    const struct
    {
        const char* Raw;
        int X;
        QString Opened;
        QString Message;
    } clicks[] = {
        {"A2000", 20, {}, QStringLiteral("Der Befund ist nicht abgelegt: ") + whyLdt},
        {"A2000", width - 30, pdf, {}},
        {"A2001", 20, ldt, {}},
        {"A2001", width - 30, {}, QStringLiteral("Die PDF-Datei des Befunds ist nicht abgelegt: ") + whyPdf},
    };
    for (const auto& c : clicks) {
        SCOPED_TRACE(std::string(c.Raw) + " at " + std::to_string(c.X));
        opened.clear();
        // Messages pile up over the clicks, so they are cleared to let each case be compared as a
        // whole list.
        Questions.Messages.clear();
        DoubleClick(*view, RowOf(*view, c.Raw), c.X);
        ASSERT_EQ(opened.count(), c.Opened.isEmpty() ? 0 : 1);
        if (!c.Opened.isEmpty()) {
            EXPECT_EQ(opened.at(0).at(0).toString(), c.Opened);
        }
        EXPECT_EQ(Questions.Messages, c.Message.isEmpty() ? QStringList() : QStringList{c.Message});
    }

    // Another row is selected so that the rows with a reason appear unselected in the picture.
    QTest::mouseClick(view->MultiList()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      At(*view, RowOf(*view, "A1000"), 40));
    ClientShots::Save(*view, QStringLiteral("EingehendeBefundeView-not-filed-wide"));
    // The page as the main window holds it at its minimum size: the reason
    // is cut there, and shown whole as the tooltip.
    view->resize(MinimumPage);
    ClientShots::Save(*view, QStringLiteral("EingehendeBefundeView-not-filed-narrow"));
    const int row = RowOf(*view, "A2000");
    // The point lies 30 pixels down in the row, on its second line, and at x 40 in the date
    // column, where the reason of A2000 stands.
    EXPECT_EQ(view->MultiList()->CutText(QPoint(40, view->MultiList()->rowViewportPosition(row) + 30)),
              whyLdt);
}

TEST_F(BefundViewsLoggedInTest, AFetchedResultAloneCanBeLetFetchedAgain)
{
    auto view = Show<TBefundeView>();
    QSignalSpy updated(Client->Parts().Hubs, &THubSignals::BefundJobUpdated);
    // These two entries are there whatever the state of the result, so a menu equal to this list
    // means that the entry for fetching again is absent.
    const QStringList always{QStringLiteral("Löschen"), QStringLiteral("Drucken")};
    EXPECT_EQ(MenuOf(*view, RowOf(*view, "A1001_2")), always) << "not fetched yet";
    EXPECT_EQ(MenuOf(*view, RowOf(*view, "Z9999")), always);
    // Two rows selected: no single result to let fetch again.
    QTest::mouseClick(view->MultiList()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      At(*view, RowOf(*view, "A1001_2"), 40));
    QTest::mouseClick(view->MultiList()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      At(*view, RowOf(*view, "A1000"), 40));
    EXPECT_EQ(MenuOf(*view, RowOf(*view, "A1000")), always);

    const int a = RowOf(*view, "A1000");
    // Two rows are still selected at this point; without clearing them the right click would again
    // count as one on several results and the entry would be missing.
    view->MultiList()->ClearSelections();
    EXPECT_EQ(MenuOf(*view, a), (QStringList{"Erneut abrufen lassen", "-", "Löschen", "Drucken"}));
    EXPECT_FALSE(view->Model()->index(a, 6).data().toString().isEmpty());
    QAction* again = Entry(*view, QStringLiteral("Erneut abrufen lassen"));
    ASSERT_NE(again, nullptr);
    again->trigger();
    // The job is looked up again through the row's ID, which shows that the menu acted on the
    // result under the click.
    const TBefundJob* job = Client->Parts().BefundJobs->BefundJobOfID(view->Model()->IDOfRow(a));
    ASSERT_NE(job, nullptr);
    EXPECT_FALSE(job->IsAbgerufen());
    EXPECT_TRUE(view->Model()->index(a, 6).data().toString().isEmpty());
    // One change, one signal: argument 1 is the job and argument 2 tells whether it was deleted,
    // here false. The delete test expects true in the same place.
    ASSERT_EQ(updated.count(), 1);
    EXPECT_EQ(updated.at(0).at(1).value<TBefundJob*>(), job);
    EXPECT_FALSE(updated.at(0).at(2).toBool());
    // With the fetch time gone the result counts as not fetched, so the entry leaves the menu
    // again.
    EXPECT_EQ(MenuOf(*view, a), always);

    // The incoming results have no such entry.
    auto incoming = Show<TEingehendeBefundeView>();
    EXPECT_EQ(MenuOf(*incoming, RowOf(*incoming, "A1000")), always);
}

TEST_F(BefundViewsLoggedInTest, DeletingRemovesTheRowsAtTheServiceAndKeepsTheFiles)
{
    // Both lists go through the same steps with one client. Their tables are separate, so the
    // first pass leaves the three rows of the second one alone.
    for (const TResults& l : BothLists()) {
        SCOPED_TRACE(l.Own ? "Befunde" : "EingehendeBefunde");
        std::unique_ptr<TBefundListView> view = ShowList(l.Own);
        QSignalSpy updated(Client->Parts().Hubs,
                           l.Own ? &THubSignals::BefundJobUpdated : &THubSignals::ReceiverBefundJobUpdated);
        const TBefundJob* job = l.Table->GetItem(0);
        // Paths and ID are copied now, because the job must not be used any more once it has been
        // deleted.
        const QString ldt = CodePage::AnsiToUnicode(job->LDTDateiname());
        const QString pdf = CodePage::AnsiToUnicode(job->PDFDateiname());
        const QByteArray id = job->ID();
        QTest::mouseClick(view->MultiList()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          At(*view, view->Model()->RowOfID(id), 40));
        EXPECT_TRUE(view->ButtonLoeschen()->isEnabled());

        // The refusal comes first and must change nothing: the same row is still selected and is
        // then deleted with "Ja".
        Questions.YesNo = {TModalQuestions::No};
        view->DeleteAllSelectedItems();
        // One result is named, by its order and when it came in, so that a
        // wrong row shows before "Ja".
        const QString arrival =
            DateTimeUtils::DateTimeToText("dd/mm/yyyy hh:nn:ss", l.Own ? job->Created() : job->Eingang());
        EXPECT_EQ(Questions.Asked.last(), QStringLiteral("Befund „Nr. A1000, Weiß, Jürgen, eingegangen ") +
                                              arrival + QStringLiteral("“ wirklich löschen?"))
            << Questions.Asked.last().toStdString();
        EXPECT_EQ(l.Table->Count(), 3);
        EXPECT_EQ(updated.count(), 0);

        Questions.YesNo = {TModalQuestions::Yes};
        // The key goes to the list, so the list is given the focus first.
        view->MultiList()->setFocus();
        QTest::keyClick(view->MultiList(), Qt::Key_Delete);
        ASSERT_EQ(updated.count(), 1);
        EXPECT_TRUE(updated.at(0).at(2).toBool());
        EXPECT_EQ(l.Table->BefundJobOfID(id), nullptr);
        EXPECT_EQ(l.Table->Count(), 2);
        EXPECT_TRUE(QFileInfo::exists(ldt) && QFileInfo::exists(pdf)) << "the files stay";
        // The table has changed already, but the model may follow a little later, so the row count
        // is waited for rather than read once.
        ASSERT_TRUE(WaitUntil([&] { return view->Model()->rowCount() == 2; }));
        // Nothing is chosen after a delete: the Delete key asks nothing.
        EXPECT_FALSE(view->ButtonLoeschen()->isEnabled());
        EXPECT_TRUE(view->MultiList()->SelectedRows().isEmpty());
        // The number of questions so far is kept, because an unchanged count is what proves that
        // the key asked nothing.
        const qsizetype asked = Questions.Asked.size();
        QTest::keyClick(view->MultiList(), Qt::Key_Delete);
        EXPECT_EQ(Questions.Asked.size(), asked);
        EXPECT_EQ(l.Table->Count(), 2);

        // The delete icon of the row under the mouse asks for that row alone.
        QWidget* viewport = view->MultiList()->viewport();
        // Row 1 is the second of the two rows left. It is not selected, so a delete that went by
        // the selection would not reach it.
        const QByteArray hovered = view->Model()->IDOfRow(1);
        const QPoint over(viewport->width() - 10, view->MultiList()->rowViewportPosition(1) + 20);
        // A move without a pressed button, close to the right edge of the row, is what brings up
        // the delete icon; it is sent directly so that the real pointer plays no part.
        QMouseEvent move(QEvent::MouseMove, over, viewport->mapToGlobal(over), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        ASSERT_TRUE(view->DeleteImage()->isVisible());
        // The icon remembers the result by its ID rather than by its row number.
        EXPECT_EQ(view->DeleteImage()->TagString, QString::fromLatin1(hovered));
        // Read before the click, since the job is gone afterwards.
        const QString raw = CodePage::AnsiToUnicode(l.Table->BefundJobOfID(hovered)->AuftragsNummerRaw());
        Questions.YesNo = {TModalQuestions::Yes};
        QTest::mouseClick(view->DeleteImage(), Qt::LeftButton);
        EXPECT_TRUE(Questions.Asked.last().startsWith(QStringLiteral("Befund „Nr. ") + raw))
            << Questions.Asked.last().toStdString();
        // The spy was not cleared, so this is the delete by key plus the one by icon.
        ASSERT_EQ(updated.count(), 2);
        EXPECT_EQ(l.Table->BefundJobOfID(hovered), nullptr);
        ASSERT_TRUE(WaitUntil([&] { return view->Model()->rowCount() == 1; }));
    }
}

// Two results of one order used to give the same question on the
// laboratory's "Befunde": each is named by when it came in too.
TEST_F(BefundViewsLoggedInTest, TwoResultsOfOneOrderAreToldApartInTheQuestion)
{
    for (const TResults& l : BothLists()) {
        SCOPED_TRACE(l.Own ? "Befunde" : "EingehendeBefunde");
        // A second result of A1000, filed and fetched a minute after the first.
        const TBefundJob* first = l.Table->GetItem(0);
        // One day has 1440 minutes, so this adds one minute. The larger of the two times is taken
        // because the question names the creation in one list and the arrival in the other, and
        // the second result has to be later in both.
        const double later = std::max(first->Created(), first->Eingang()) + 1.0 / 1440;
        const TBefundJob* second = [&] {
            // The creation time is not set by hand but taken from the clock, which stands at the
            // later time while the job is made and runs on when the lambda returns.
            TScopedFixedClock at(later);
            TBefundJob* job = Add(l.Table, "A1000", "A1000", true, true, 0);
            // Replaces the arrival of 46001.25 that Add has set for a result without a fetch.
            job->SetEingang(later);
            return job;
        }();
        std::unique_ptr<TBefundListView> view = ShowList(l.Own);
        Questions.Asked.clear();
        // Both questions are answered with "Nein", so both results are still there at the end: 3
        // rows plus the added one make 4.
        Questions.YesNo = {TModalQuestions::No, TModalQuestions::No};
        for (const TBefundJob* job : {first, second}) {
            // The rows are found by ID here, as both show the order number A1000 and RowOf would
            // give the first one twice.
            QTest::mouseClick(view->MultiList()->viewport(), Qt::LeftButton, Qt::NoModifier,
                              At(*view, view->Model()->RowOfID(job->ID()), 40));
            view->DeleteAllSelectedItems();
        }
        ASSERT_EQ(Questions.Asked.size(), 2);
        EXPECT_NE(Questions.Asked[0], Questions.Asked[1]);
        EXPECT_TRUE(Questions.Asked[1].contains(DateTimeUtils::DateTimeToText("dd/mm/yyyy hh:nn:ss", later)))
            << Questions.Asked[1].toStdString();
        EXPECT_EQ(l.Table->Count(), 4);
    }
}

// Without the service a deleted result would come back with the next load
// and a fetch again would never reach the service: both are refused, with
// the note below the list; opening the files still works.
TEST_F(BefundViewsTest, WhileTheServiceIsAwayDeletingAndFetchingAgainAreRefused)
{
    auto view = Show<TBefundeView>();
    QSignalSpy updated(Client->Parts().Hubs, &THubSignals::BefundJobUpdated);
    ASSERT_NE(view->NotConnectedNote(), nullptr);
    EXPECT_TRUE(view->NotConnectedNote()->isVisible());
    const int a = RowOf(*view, "A1000");
    QTest::mouseClick(view->MultiList()->viewport(), Qt::LeftButton, Qt::NoModifier, At(*view, a, 40));
    // A result is active, so it is the lost connection and not a missing selection that disables
    // the button.
    ASSERT_NE(view->ActiveBefundJob(), nullptr);
    EXPECT_FALSE(view->ButtonLoeschen()->isEnabled());
    view->MultiList()->ClearSelections();
    // The entries are still listed but disabled, so the menu looks the same with and without the
    // service.
    EXPECT_EQ(MenuOf(*view, a), (QStringList{"Erneut abrufen lassen", "-", "Löschen", "Drucken"}));
    EXPECT_FALSE(Entry(*view, QStringLiteral("Erneut abrufen lassen"))->isEnabled());
    EXPECT_FALSE(Entry(*view, QStringLiteral("Löschen"))->isEnabled());
    Entry(*view, QStringLiteral("Erneut abrufen lassen"))->trigger();

    // "Ja" lies ready twice, so that a question asked in spite of the refusal would be agreed to
    // and show up in the row count.
    Questions.YesNo = {TModalQuestions::Yes, TModalQuestions::Yes};
    QTest::mouseClick(view->MultiList()->viewport(), Qt::LeftButton, Qt::NoModifier, At(*view, a, 40));
    view->MultiList()->setFocus();
    QTest::keyClick(view->MultiList(), Qt::Key_Delete);
    EXPECT_TRUE(Questions.Asked.isEmpty());
    EXPECT_FALSE(Questions.Messages.isEmpty());
    // as_const keeps the loop from detaching the Qt list. How many messages came is left open, but
    // each must be the refusal text.
    for (const QString& message : std::as_const(Questions.Messages))
        EXPECT_EQ(message, TServiceGate::RefusedText);
    EXPECT_EQ(Client->Parts().BefundJobs->Count(), 3);
    // The result still counts as fetched, so triggering the disabled entry has changed nothing.
    EXPECT_TRUE(Client->Parts().BefundJobs->BefundJobOfID(view->Model()->IDOfRow(a))->IsAbgerufen());
    EXPECT_EQ(updated.count(), 0);
    ClientShots::Save(*view, QStringLiteral("befunde-not-connected"));
}

TEST_F(BefundViewsTest, AReloadedTableKeepsTheSelectedRow)
{
    auto view = Show<TEingehendeBefundeView>();
    TBefundJobs* table = Client->Parts().ReceiverBefundJobs;
    const QByteArray id = table->GetItem(1)->ID();
    QTest::mouseClick(view->MultiList()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      At(*view, view->Model()->RowOfID(id), 40));
    // Saving, clearing and loading replace the job objects while their IDs stay, as a reload
    // would. Pointers taken before this are no longer valid, which is why the ID was copied.
    const QByteArray saved = table->SaveToString();
    table->Clear();
    ASSERT_TRUE(table->LoadFromString(saved));
    view->UpdateView();
    EXPECT_EQ(view->Model()->IDOfRow(view->MultiList()->CurrentRow()), id);
    ASSERT_NE(view->ActiveBefundJob(), nullptr);
    // The active job has to be the newly loaded object, so the view must look it up by ID again
    // instead of keeping the old pointer.
    EXPECT_EQ(view->ActiveBefundJob(), table->BefundJobOfID(id));
}

TEST_F(BefundViewsTest, TheFileNamesCarryTheirIconsAndTheScreensShowThem)
{
    // The client's drawn icons are in the image list (the test environment).
    auto filed = Show<TBefundeView>();
    const TTableListModel& model = *filed->Model();
    const int a = RowOf(*filed, "A1000");
    const int b = RowOf(*filed, "A1001_2");
    // The icon follows the file name in the same cell: the LDT under the patient, the PDF under
    // the practice, and a null icon where the name is empty.
    EXPECT_FALSE(model.index(a, 2).data(TTableListModel::SecondLineIconRole).value<QIcon>().isNull());
    EXPECT_FALSE(model.index(a, 3).data(TTableListModel::SecondLineIconRole).value<QIcon>().isNull());
    EXPECT_TRUE(model.index(b, 3).data(TTableListModel::SecondLineIconRole).value<QIcon>().isNull())
        << "no PDF";
    QTest::mouseClick(filed->MultiList()->viewport(), Qt::LeftButton, Qt::NoModifier, At(*filed, a, 40));
    ClientShots::Save(*filed, QStringLiteral("BefundeView"));
    auto fetched = Show<TEingehendeBefundeView>();
    // The row without a PDF is selected, so the picture shows a selected row with one of its two
    // file lines empty.
    QTest::mouseClick(fetched->MultiList()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      At(*fetched, RowOf(*fetched, "A1001_2"), 40));
    ClientShots::Save(*fetched, QStringLiteral("EingehendeBefundeView"));
}

} // namespace
