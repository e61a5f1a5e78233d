// The practice and doctor combos of the patient and order editors, where a
// doctor's name is longer than its combo: what the operator reads is the
// start of the name, the title ("Dr.", "Prof. Dr.") in view, with the whole
// name as the hint, whether the row was shown on opening or picked from the
// list, and after the editor was made as narrow as it goes.
#include "client/editors/EditPatientFrm.h"
#include "client/editors/EditSendJobFrm.h"
#include "client/ui/ComboPanelUtils.h"
#include "client/ui/ListPanelUtils.h"
#include "messaging/MandantenTblUtils.h"
#include "messaging/PatientenTblUtils.h"
#include "messaging/SendJobsTblUtils.h"
#include "platform/CodePage.h"
#include "tests/client/ClientServiceFixture.h"
#include "tests/client/ClientShots.h"

#include <QFontMetrics>
#include <QListWidgetItem>
#include <QPointer>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

namespace {

using TestSupport::WaitUntil;

// How many pixels of the edit's text lie scrolled out at its left. The
// cursor stands where the text before it ends; moved to the start, the
// edit scrolls back to nothing scrolled out, which gives where its text
// begins.
int ScrolledOut(QLineEdit& Edit)
{
    // An edit places its text where it is painted.
    (void)Edit.grab();
    const QFontMetrics metrics(Edit.font());
    const int cursorX = Edit.inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    const int before = metrics.horizontalAdvance(Edit.text().left(Edit.cursorPosition()));
    Edit.setCursorPosition(0);
    (void)Edit.grab();
    const int textLeft = Edit.inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    return textLeft + before - cursorX;
}

class DoctorComboTest : public ClientServiceTest
{
protected:
    void SetUp() override
    {
        ClientServiceTest::SetUp();
        ASSERT_TRUE(Connect());
        Parts().Mandanten->Clear();
        Practice = Parts().Mandanten->Add();
        Practice->SetInstitutionsname("Gemeinschaftspraxis Dr. med. Hildegard Sonnenschein-Bergmann");
        Practice->SetBSNR("381234500");
        const char* const doctors[][3] = {
            {"Dr.", "Hans-Joachim", "Mustermann-Oberschwabenbach"},
            {"Prof. Dr. med.", "Maximiliane", "von Hohenzollern-Sigmaringen"},
            {"Dr.", "Eva", "Ott"},
        };
        for (const auto& d : doctors) {
            TUser* user = Practice->Users()->Add();
            user->SetTitel(d[0]);
            user->SetVorname(d[1]);
            user->SetNachname(d[2]);
            user->SetLANR(QByteArray::number(111111101 + Practice->Users()->Count()));
        }
        Patient = Parts().Patienten->Add();
        Patient->SetNachname("Kurz");
        Patient->SetBSNR(Practice->BSNR());
        Patient->SetLANR(Practice->Users()->GetItem(0)->LANR());
        Job = Parts().SendJobs->Add();
        Job->SetMandantenID(Practice->ID());
        Job->SetUserID(Practice->Users()->GetItem(0)->ID());
        Job->SetPatientenID(Patient->ID());
    }

    void TearDown() override
    {
        delete Editor.data();
        ClientServiceTest::TearDown();
    }

    // The combo shows its text from the start and, where the text is longer
    // than the combo, has it whole as the hint.
    static void ExpectReadable(TComboPanel* Combo, const QString& Shown)
    {
        ASSERT_NE(Combo, nullptr);
        QLineEdit& edit = *Combo->Edit();
        ASSERT_EQ(edit.text(), Shown);
        const QFontMetrics metrics(edit.font());
        const int room = edit.contentsRect().width();
        const QString title = Shown.section(u' ', 0, Shown.startsWith(QStringLiteral("Prof.")) ? 2 : 0);
        EXPECT_LE(metrics.horizontalAdvance(title), room) << "the combo is too narrow for the title";
        if (metrics.horizontalAdvance(Shown) > room) {
            EXPECT_EQ(edit.toolTip(), Shown);
        }
        EXPECT_LE(ScrolledOut(edit), 2) << Shown.toStdString() << " is shown without its start";
    }

    // The operator opens the combo and clicks the row with Caption.
    static void Pick(TComboPanel* Combo, const QString& Caption)
    {
        Combo->SetExpanded(true);
        TListPanel* list = Combo->ListPanel();
        ASSERT_TRUE(WaitUntil([&] { return list->isVisible(); }));
        QListWidgetItem* item = nullptr;
        for (int i = 0; i < list->count() && !item; ++i)
            if (list->item(i)->text() == Caption)
                item = list->item(i);
        ASSERT_NE(item, nullptr) << Caption.toStdString();
        list->scrollToItem(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
    }

public:
    // The editor cases open their editors on these rows.
    using ClientServiceTest::Parts;
    TMandant* Practice = nullptr;
    TPatient* Patient = nullptr;
    TSendJob* Job = nullptr;
    QPointer<QWidget> Editor;
};

TEST_F(DoctorComboTest, ALongNameShowsItsTitleInEveryEditorsCombos)
{
    struct TEditorCase
    {
        const char* Name;
        std::function<QWidget*(DoctorComboTest&)> Open;
        std::function<TComboPanel*(QWidget*)> PracticeCombo;
        std::function<TComboPanel*(QWidget*)> DoctorCombo;
    };
    const TEditorCase editors[] = {
        {"Patient", [](DoctorComboTest& T) { return new TfrmEditPatient(T.Parts(), T.Patient->ID()); },
         [](QWidget* E) { return static_cast<TfrmEditPatient*>(E)->ComboMandant(); },
         [](QWidget* E) { return static_cast<TfrmEditPatient*>(E)->ComboUser(); }},
        {"SendJob", [](DoctorComboTest& T) { return new TfrmEditSendJob(T.Parts(), T.Job->ID()); },
         [](QWidget* E) { return static_cast<TfrmEditSendJob*>(E)->ComboMandant(); },
         [](QWidget* E) { return static_cast<TfrmEditSendJob*>(E)->ComboUser(); }},
    };
    const QString practice = CodePage::AnsiToUnicode(Practice->Institutionsname());
    for (const TEditorCase& e : editors) {
        SCOPED_TRACE(e.Name);
        delete Editor.data();
        QWidget* editor = e.Open(*this);
        Editor = editor;
        editor->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
        // On opening: the row's own practice and doctor.
        ExpectReadable(e.PracticeCombo(editor), practice);
        ExpectReadable(e.DoctorCombo(editor),
                       CodePage::AnsiToUnicode(Practice->Users()->GetItem(0)->DisplayString()));
        ClientShots::Save(*editor, QStringLiteral("DoctorCombo-%1").arg(QString::fromLatin1(e.Name)));

        // Every doctor as the operator picks it, in an editor narrower than its
        // fields (they scroll, the combos keep their width).
        editor->resize(420, 300);
        for (int i = 0; i < Practice->Users()->Count(); ++i) {
            const QString name = CodePage::AnsiToUnicode(Practice->Users()->GetItem(i)->DisplayString());
            SCOPED_TRACE(name.toStdString());
            Pick(e.DoctorCombo(editor), name);
            ExpectReadable(e.DoctorCombo(editor), name);
        }
        // The operator went to the end of the name in the combo and left it
        // for another field.
        TComboPanel* doctor = e.DoctorCombo(editor);
        doctor->Edit()->setFocus();
        doctor->Edit()->end(false);
        doctor->SetExpanded(false);
        e.PracticeCombo(editor)->Edit()->setFocus();
        ASSERT_TRUE(WaitUntil([&] { return !doctor->Edit()->hasFocus(); }));
        ExpectReadable(doctor, doctor->Edit()->text());
        ClientShots::Save(*editor, QStringLiteral("DoctorCombo-%1-narrow").arg(QString::fromLatin1(e.Name)));
    }
}

} // namespace
