// The event dialog: fresh state, fields kept in step, text filters, targets and the close check.

#include "EditEventTestUtil.h"
#include "TabOrder.h"

#include "common/CallSign.h"
#include "common/RdsText.h"
#include "ui/SelForm.h"

#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace Qt::StringLiterals;

// Installs a dialog hook that answers a selection dialog. It checks the title and prompt and
// requires every row to arrive unchecked. It ticks the rows whose Qt::UserRole integer is in AIDs,
// then accepts. An empty AIDs accepts with nothing ticked.
void EditEventTest::AnswerSelection(const QList<qint32> &AIDs)
{
    // AIDs is captured by value, so the hook keeps its own copy of the list after the caller's
    // argument is gone.
    SetDialogHook([AIDs](QDialog *ADialog) {
        auto *sel = qobject_cast<TSelectForm *>(ADialog);
        if (!sel) {
            ADD_FAILURE() << "not the selection dialog";
            // Any other dialog counts as a test failure and is answered with Rejected, so the
            // caller sees a cancelled dialog.
            return int(QDialog::Rejected);
        }
        EXPECT_EQ(sel->windowTitle(), QStringLiteral("Targeted Devices"));
        EXPECT_EQ(sel->lbPrompt->text(), QStringLiteral("Select Devices"));
        for (int i = 0; i < sel->lbItems->count(); ++i) {
            QListWidgetItem *item = sel->lbItems->item(i);
            // Every row must start unchecked, so each AddTargets call starts its picks from
            // nothing rather than from earlier choices.
            EXPECT_EQ(item->checkState(), Qt::Unchecked);
            // Rows are matched by the integer kept in Qt::UserRole, which the tests fill with
            // device IDs, not by the row text.
            if (AIDs.contains(item->data(Qt::UserRole).toInt()))
                item->setCheckState(Qt::Checked);
        }
        // The hook returns the dialog's own result after accept(), so the caller gets the same
        // value a real OK press would give.
        sel->accept();
        return sel->result();
    });
}

namespace {
// Returns an empty string when no balloon was shown, so comparisons fail with a readable value
// instead of calling back() on an empty list.
QString LastBalloonText()
{
    const auto b = ShownBalloons();
    return b.isEmpty() ? QString() : b.back().Text;
}
QString LastBalloonTarget()
{
    const auto b = ShownBalloons();
    return b.isEmpty() ? QString() : b.back().Target;
}
} // namespace

// Each row names a combo box by object name, with its expected index and text. Index -1 means
// nothing is selected, and a null Text checks only the index.
TEST_F(EditEventTest, FreshDialogShowsTheStartingValues)
{
    TEditEventForm &f = Form();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("New Event"));
    struct TCase
    {
        const char *Name;
        int Index;
        const char *Text;
    } cases[] = {
        {"cbGroup", -1, ""},
        {"cbDay", -1, ""},
        {"cb_D_CCT", 0, "Default"},
        {"cb_D_DPSON", 0, "OFF"},
        {"cb_D_DPSParse", 0, "0 - words centered"},
        {"cb_D_PTY", 0, nullptr},
        {"cb_D_PTYRBDS", 0, nullptr},
        {"cb_D_TA", 0, "OFF"},
        {"cb_D_TP", 0, "OFF"},
        {"cb_D_MS", 1, "MUSIC"},
        {"cb_D_DIMS", 1, "Stereo"},
        {"cb_D_DIAH", 0, "No Artificial Head"},
        {"cb_D_DICO", 0, "Not Compressed"},
        {"cb_D_DIDS", 1, "Dynamic PTY"},
    };
    for (const TCase &c : cases) {
        // ASSERT stops the test here, because a name missing from the dialog would give a null box
        // for the lines below.
        auto *box = f.findChild<QComboBox *>(QString::fromLatin1(c.Name));
        ASSERT_NE(box, nullptr) << c.Name;
        EXPECT_EQ(box->currentIndex(), c.Index) << c.Name;
        // The two PTY boxes have a null Text because their item text is built from PTYNameRDS and
        // PTYNameRBDS, which are checked separately below.
        if (c.Text) {
            EXPECT_EQ(box->currentText(), QString::fromLatin1(c.Text)) << c.Name;
        }
    }
    EXPECT_EQ(f.cbDay->count(), 7);
    EXPECT_EQ(f.cbDay->itemText(0), QStringLiteral("Monday"));
    EXPECT_EQ(f.cbDay->itemText(6), QStringLiteral("Sunday"));
    EXPECT_EQ(f.cb_D_DPSParse->count(), 10);
    EXPECT_EQ(f.cb_D_DPSParse->itemText(9), QStringLiteral("9 - words left justified"));
    // 32 entries cover indices 0 to 31, and each item reads "N - " followed by the name for N.
    EXPECT_EQ(f.cb_D_PTY->count(), 32);
    EXPECT_EQ(f.cb_D_PTY->itemText(1), QStringLiteral("1 - ") + PTYNameRDS(1));
    EXPECT_EQ(f.cb_D_PTYRBDS->itemText(1), QStringLiteral("1 - ") + PTYNameRBDS(1));
    EXPECT_TRUE(f.cbEnabled->isChecked());
    EXPECT_EQ(f.ed_D_PI->text(), QStringLiteral("----"));
    EXPECT_EQ(f.ed_D_Call->text(), QStringLiteral("----"));
    // Each line edit's maxLength: 8 for PS and PTYN, 64 for RT and DPS, 4 for PI and 6 for the
    // call sign.
    struct TField
    {
        QLineEdit *Edit;
        int Max;
    } fields[] = {{f.ed_D_PS, 8},   {f.ed_D_PTYN, 8}, {f.ed_D_RT, 64},
                  {f.ed_D_DPS, 64}, {f.ed_D_PI, 4},   {f.ed_D_Call, 6}};
    for (const TField &fd : fields)
        EXPECT_EQ(fd.Edit->maxLength(), fd.Max) << fd.Edit->objectName().toStdString();
    EXPECT_EQ(f.dtStart->displayFormat(), QStringLiteral("HH:mm"));
    EXPECT_EQ(f.lbTargets->count(), 0);
    EXPECT_FALSE(f.lbTargetsNote->isHidden());
    EXPECT_EQ(f.lbTargetsNote->text(),
              QStringLiteral("Events without Targeted Devices are executed for all Devices within Group"));
    EXPECT_FALSE(f.btnRemove->isEnabled());
    EXPECT_FALSE(f.btnRemoveAll->isEnabled());
    EXPECT_FALSE(f.btnFill->isEnabled());
    // The ruler lines up with the text fields: same fixed-pitch font, 64 positions.
    EXPECT_EQ(f.lbRulerRT->text(), QStringLiteral(".......|").repeated(8));
    // 8 groups of ".......|" give 64 characters, one per RT or DPS position, with a bar on every
    // eighth. The ruler only lines up if it shares the field's font.
    EXPECT_EQ(f.lbRulerRT->font(), f.ed_D_RT->font());
    EXPECT_EQ(f.lbRulerDPS->font(), f.ed_D_DPS->font());
    // A proportional font would let the ruler marks drift away from the characters they stand
    // over.
    EXPECT_TRUE(QFontInfo(f.ed_D_RT->font()).fixedPitch());
    EXPECT_EQ(f.ed_D_PS->accessibleName(), QStringLiteral("PS"));
}

// Clearing Enabled turns its label red, and checking it restores the form's own WindowText colour.
// Switching to demEdit also retitles the dialog.
TEST_F(EditEventTest, EnabledLabelIsRedWhileClear)
{
    TEditEventForm &f = Form();
    const QColor normal = f.palette().color(QPalette::WindowText);
    EXPECT_EQ(f.cbEnabled->palette().color(QPalette::WindowText), normal);
    f.cbEnabled->setChecked(false);
    EXPECT_EQ(f.cbEnabled->palette().color(QPalette::WindowText), QColor(Qt::red));
    f.cbEnabled->setChecked(true);
    EXPECT_EQ(f.cbEnabled->palette().color(QPalette::WindowText), normal);
    f.SetEditMode(demEdit);
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Edit Event"));
}

// Setting either PTY box moves the other to the same index. The values 5, 31 and 0 cover a middle,
// the last and the first entry.
TEST_F(EditEventTest, BothPTYSelectorsStayOnOneIndex)
{
    TEditEventForm &f = Form();
    for (int i : {5, 31, 0}) {
        f.cb_D_PTY->setCurrentIndex(i);
        EXPECT_EQ(f.cb_D_PTYRBDS->currentIndex(), i);
        // (i + 7) % 32 keeps the index in range: for i = 31 it gives 38 % 32 = 6.
        f.cb_D_PTYRBDS->setCurrentIndex((i + 7) % 32);
        EXPECT_EQ(f.cb_D_PTY->currentIndex(), (i + 7) % 32);
    }
}

// Typing into either field rewrites the other. "kabc" is upper-cased and gives PI A11C. Three
// letters give no PI. "0000" gives no call sign. "k!b" loses the "!" and becomes KB, which has no
// PI.
TEST_F(EditEventTest, PIAndCallSignKeepInStep)
{
    struct TCase
    {
        const char *Field; // "call" or "pi"
        const char *Typed;
        const char *PI;
        const char *Call;
    } cases[] = {
        {"call", "kabc", "A11C", "KABC"}, {"call", "KAB", "----", "KAB"}, {"pi", "0000", "0000", "----"},
        {"pi", "a11c", "A11C", "KABC"},   {"pi", "zq-1", "1", "----"}, // anything but hexadecimal digits is dropped
        {"call", "k!b", "----", "KB"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Typed);
        TEditEventForm &f = Form();
        QLineEdit *field =
            QString::fromLatin1(c.Field) == QLatin1String("pi") ? static_cast<QLineEdit *>(f.ed_D_PI) : f.ed_D_Call;
        // Clearing first removes the "----" placeholder, so the typed keys make up the whole text.
        field->clear();
        QTest::keyClicks(field, QString::fromLatin1(c.Typed));
        EXPECT_EQ(f.ed_D_PI->text(), QString::fromLatin1(c.PI));
        EXPECT_EQ(f.ed_D_Call->text(), QString::fromLatin1(c.Call));
    }
}

// CollectEvent reads the PI text as hexadecimal. "----", "" and "0000" all give 0, and "1" gives
// 1.
TEST_F(EditEventTest, CollectedPIReadsHexadecimalAndNoneAsZero)
{
    TGroupDescriptor *g = NewGroup(QStringLiteral("G"));
    struct TCase
    {
        const char *Text;
        qint32 PI;
    } cases[] = {{"----", 0}, {"0000", 0}, {"A11C", 0xA11C}, {"", 0}, {"1", 1}};
    for (const TCase &c : cases) {
        TEditEventForm &f = Form();
        f.ed_D_PI->setText(QString::fromLatin1(c.Text));
        TEventEntry e;
        // Starting from 77 means a case that left FPI unwritten shows up as 77 instead of passing
        // by chance.
        e.FPI = 77;
        f.CollectEvent(&e, g);
        EXPECT_EQ(e.FPI, c.PI) << c.Text;
    }
}

// A key is taken into an RDS field only when the current character table has it. Otherwise the
// text stays as it was and an ERROR balloon points at the field.
TEST_F(EditEventTest, TypedCharactersOutsideTheTableAreRefusedWithABalloon)
{
    TEditEventForm &f = Form();
    f.show();
    QTest::keyClicks(f.ed_D_PS, QStringLiteral("AB"));
    EXPECT_EQ(f.ed_D_PS->text(), QStringLiteral("AB"));
    EXPECT_TRUE(ShownBalloons().isEmpty());

    // The key event carries only text, no key code, to deliver a character that the default table
    // lacks.
    QKeyEvent missing(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(0x05D0)));
    QApplication::sendEvent(f.ed_D_PS, &missing);
    EXPECT_EQ(f.ed_D_PS->text(), QStringLiteral("AB"));
    ASSERT_EQ(ShownBalloons().size(), 1);
    EXPECT_EQ(ShownBalloons().back().Title, QStringLiteral("ERROR"));
    EXPECT_EQ(LastBalloonText(), QStringLiteral("The pressed Key is not found in the current Character Table!"));
    EXPECT_EQ(LastBalloonTarget(), QStringLiteral("ed_D_PS"));

    // With no table selected, every key is refused. The balloon then points at the table selector
    // instead of the field.
    f.cb_D_CCT->setCurrentIndex(-1);
    QTest::keyClicks(f.ed_D_RT, QStringLiteral("x"));
    EXPECT_EQ(f.ed_D_RT->text(), QString());
    EXPECT_EQ(LastBalloonText(), QStringLiteral("Character Code Table not defined!"));
    EXPECT_EQ(LastBalloonTarget(), QStringLiteral("cb_D_CCT"));
}

// Ctrl+V, Shift+Insert and the context menu's paste action all paste through the same filter. "A",
// an unmapped character and "B" become "A?B", and the clipboard is rewritten to the cleaned text
// too.
TEST_F(EditEventTest, EveryPastePathReplacesMissingCharactersByQuestionMarks)
{
    const QString dirty = QStringLiteral("A") + QChar(0x05D0) + QStringLiteral("B");
    struct TCase
    {
        const char *Name;
        std::function<void(TRdsLineEdit *)> Paste;
    } cases[] = {
        {"Ctrl+V", [](TRdsLineEdit *e) { QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier); }},
        {"Shift+Insert", [](TRdsLineEdit *e) { QTest::keyClick(e, Qt::Key_Insert, Qt::ShiftModifier); }},
        {"context menu",
         [](TRdsLineEdit *e) {
             // The unique_ptr owns the menu returned by CreateContextMenu and deletes it when the
             // lambda ends. The paste entry is found by its "edit-paste" object name.
             std::unique_ptr<QMenu> menu(e->CreateContextMenu());
             QAction *paste = nullptr;
             for (QAction *a : menu->actions())
                 if (a->objectName() == QLatin1String("edit-paste"))
                     paste = a;
             ASSERT_NE(paste, nullptr);
             paste->trigger();
         }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TEditEventForm &f = Form();
        f.show();
        // The clipboard is reset on each pass, because the previous case left "A?B" in it.
        QGuiApplication::clipboard()->setText(dirty);
        c.Paste(f.ed_D_RT);
        EXPECT_EQ(f.ed_D_RT->text(), QStringLiteral("A?B"));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("A?B"));
    }
}

// Populating drops the spaces around "  NEWS  " and the control bytes and spaces around "PTYN".
// Collecting pads back to full width with spaces: PS becomes "NEWS" plus 4 spaces, and RT becomes
// "Hello" plus 59 spaces.
TEST_F(EditEventTest, PopulateTrimsAndCollectPadsWithSpaces)
{
    TGroupDescriptor *g = NewGroup(QStringLiteral("G"));
    // Day 2 from 480 to 540 minutes, which should show as 08:00 and 09:00 with day index 2.
    TEventEntry *e = NewEvent(g, 2, 8 * 60, 9 * 60);
    std::memcpy(e->FPS.data(), "  NEWS  ", 8);
    // Zero-filled DPS and RT show as empty and must come back as 64 spaces, not zeros.
    e->FDPS.fill(0);
    e->FRT.RT.fill(0);
    e->FRT.BufferControl = 0x13;
    std::memcpy(e->FPTYN.data(), "\x01PTYN\x1F  ", 8);
    TEditEventForm &f = Form(demEdit, e);
    EXPECT_EQ(f.ed_D_PS->text(), QStringLiteral("NEWS"));
    EXPECT_EQ(f.ed_D_PTYN->text(), QStringLiteral("PTYN"));
    EXPECT_EQ(f.SelectedGroup(), g);
    EXPECT_EQ(f.cbDay->currentIndex(), 2);
    EXPECT_EQ(f.dtStart->time(), QTime(8, 0));
    EXPECT_EQ(f.dtStop->time(), QTime(9, 0));
    f.ed_D_RT->setText(QStringLiteral("Hello"));
    f.CollectEvent(e, g);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(e->FPS.data()), 8), QByteArray("NEWS    "));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(e->FDPS.data()), 64), QByteArray(64, ' '));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(e->FRT.RT.data()), 64),
              QByteArray("Hello") + QByteArray(59, ' '));
    // Collecting writes the RT characters but leaves the RT BufferControl byte as it was.
    EXPECT_EQ(e->FRT.BufferControl, 0x13);
}

// The new span lies after, before or inside the old one, and in the last case the old span covers
// the whole day from 0 to 1439. Each result must be the picked span only.
TEST_F(EditEventTest, CollectTakesThePickedSpanWhateverTheOldTimes)
{
    TGroupDescriptor *g = NewGroup(QStringLiteral("G"));
    struct TCase
    {
        int OldStart, OldStop, Start, Stop;
    } cases[] = {{600, 660, 720, 780}, {720, 780, 600, 660}, {600, 660, 630, 640}, {0, 1439, 5, 6}};
    for (const TCase &c : cases) {
        TEventEntry e;
        // The old stop carries 30 seconds, and the expected stop is the picked minute times 60
        // plus 30. For example, 780 gives 46830 seconds.
        e.SetStopTime(EventTime::Encode(c.OldStop / 60, c.OldStop % 60, 30));
        e.SetStartTime(EventTime::Encode(c.OldStart / 60, c.OldStart % 60, 0));
        TEditEventForm &f = Form();
        f.SetDay(1);
        f.SetTimes(c.Start, c.Stop);
        f.CollectEvent(&e, g);
        // The start is the picked minute times 60 with no seconds. For example, 720 gives 43200.
        EXPECT_EQ(EventTime::SecondOfDay(e.StartTime()), c.Start * 60) << c.Start;
        EXPECT_EQ(EventTime::SecondOfDay(e.StopTime()), c.Stop * 60 + 30) << c.Stop;
        EXPECT_EQ(e.GID(), qint32(g->ID));
        EXPECT_EQ(e.Day(), 1);
    }
}

// The stored bytes stay as they are when the table changes. Only their decoding on screen changes,
// and CollectEvent writes the same bytes back with the new FCCT.
TEST_F(EditEventTest, CCTChangeKeepsTheBytesAndRereadsThem)
{
    TGroupDescriptor *g = NewGroup(QStringLiteral("G"));
    TEventEntry *e = NewEvent(g, 0, 60, 120);
    e->FCCT = 1; // G0
    const QByteArray high("\x80\x9A\xC1\xE4", 4);
    std::memset(e->FPS.data(), ' ', 8);
    // The four high bytes sit at offset 1 between spaces, so the shown PS, once trimmed, is
    // exactly their decoding.
    std::memcpy(e->FPS.data() + 1, high.constData(), 4);
    e->FDPS.fill(' ');
    std::memcpy(e->FDPS.data(), high.constData(), 4);
    e->FPTYN.fill(' ');
    std::memcpy(e->FPTYN.data(), high.constData(), 4);
    e->FRT.RT.fill(' ');
    std::memcpy(e->FRT.RT.data(), high.constData(), 4);
    TEditEventForm &f = Form(demEdit, e);
    ASSERT_EQ(f.ed_D_PS->text(), RdsCodesToText(high, 1));
    // The two tables must decode these bytes differently, otherwise the checks after the switch
    // would prove nothing.
    ASSERT_NE(RdsCodesToText(high, 1), RdsCodesToText(high, 2));

    f.cb_D_CCT->setCurrentIndex(2);
    // setCurrentIndex does not emit activated, so the user's pick is signalled by hand to trigger
    // the re-decoding.
    emit f.cb_D_CCT->activated(2);
    for (TRdsLineEdit *field : {f.ed_D_PS, f.ed_D_PTYN, f.ed_D_RT, f.ed_D_DPS}) {
        EXPECT_EQ(field->text(), RdsCodesToText(high, 2)) << field->objectName().toStdString();
        EXPECT_EQ(field->DecodedTable(), 2);
    }
    f.CollectEvent(e, g);
    EXPECT_EQ(e->FCCT, 2);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(e->FPS.data()), 4), high);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(e->FRT.RT.data()), 4), high);
}

// The first AddTargets asks once whether to use the first picked device's defaults. Answering Yes
// fills PS, PI (and so the call sign) and CCT from Alpha. TA has no default, so it is left
// unselected.
TEST_F(EditEventTest, DefaultsQuestionIsAskedOnceAndFillsFromTheFirstTarget)
{
    TGroupDescriptor *g = NewGroup(QStringLiteral("G"));
    TDevicePhysicalDescriptor *a = NewDevice(g, QStringLiteral("Alpha"));
    TDevicePhysicalDescriptor *b = NewDevice(g, QStringLiteral("Beta"), false);
    a->DConfig->PropIG(dciPS, dcgDefaults)->SetAsAnsiString("ALPHA");
    a->DConfig->PropIG(dciPI, dcgDefaults)->SetAsInteger(0xA11C);
    a->DConfig->PropIG(dciCCT, dcgDefaults)->SetAsInteger(1);
    // TA stays undefined.
    TEditEventForm &f = Form();
    f.SelectGroup(g);

    SetNextMessageAnswer(QMessageBox::Yes);
    // Yes is queued for the question and Alpha for the selection, both before AddTargets runs.
    AnswerSelection({qint32(a->ID)});
    f.AddTargets();
    ASSERT_EQ(ShownMessages().size(), 1);
    EXPECT_EQ(ShownMessages().back().Text, QStringLiteral("Use Defaults from \"Alpha\"?"));
    EXPECT_EQ(f.ed_D_PS->text(), QStringLiteral("ALPHA"));
    EXPECT_EQ(f.ed_D_PI->text(), QStringLiteral("A11C"));
    EXPECT_EQ(f.ed_D_Call->text(), QStringLiteral("KABC"));
    EXPECT_EQ(f.cb_D_TA->currentIndex(), -1);
    EXPECT_TRUE(f.lbTargetsNote->isHidden());

    // A second AddTargets asks no second question, so the message count stays at 1 and Beta is
    // appended after Alpha.
    AnswerSelection({qint32(b->ID)});
    f.AddTargets();
    EXPECT_EQ(ShownMessages().size(), 1);
    EXPECT_EQ(f.TargetIDs(), (QList<qint32>{qint32(a->ID), qint32(b->ID)}));
    // Beta, made with false, is listed in gray lightened by 130.
    EXPECT_EQ(f.lbTargets->item(1)->foreground().color(), QColor(Qt::gray).lighter(130));

    // Once every group device is listed, AddTargets must show a balloon instead of opening the
    // selection dialog, so any dialog here fails the test.
    SetDialogHook([](QDialog *) {
        ADD_FAILURE() << "no dialog when every device is listed";
        return int(QDialog::Rejected);
    });
    f.AddTargets();
    EXPECT_EQ(LastBalloonText(), QStringLiteral("All Devices Already added!"));
    EXPECT_EQ(LastBalloonTarget(), QStringLiteral("btnAdd"));

    TEventEntry e;
    f.CollectEvent(&e, g);
    // The TA box left at -1 is collected as 255, and CCT comes from Alpha's default of 1.
    EXPECT_EQ(e.FTA, 255);
    EXPECT_EQ(e.FCCT, 1);
}

// With no group, AddTargets does nothing. An empty group gives a balloon. Fill is enabled with a
// selection. After filling, one row is still selected; it is Beta's, whose defaults are read, and
// Remove then takes it out, leaving Alpha.
TEST_F(EditEventTest, TargetButtons)
{
    TGroupDescriptor *g = NewGroup(QStringLiteral("G"));
    TGroupDescriptor *empty = NewGroup(QStringLiteral("Empty"));
    TDevicePhysicalDescriptor *a = NewDevice(g, QStringLiteral("Alpha"));
    TDevicePhysicalDescriptor *b = NewDevice(g, QStringLiteral("Beta"));
    b->DConfig->PropIG(dciPS, dcgDefaults)->SetAsAnsiString("BETA");
    TEditEventForm &f = Form();
    f.AddTargets(); // no group: nothing
    EXPECT_TRUE(ShownBalloons().isEmpty());
    f.SelectGroup(empty);
    f.AddTargets();
    EXPECT_EQ(LastBalloonText(), QStringLiteral("No Devices in this Group!"));

    f.SelectGroup(g);
    AnswerSelection({qint32(a->ID), qint32(b->ID)});
    f.AddTargets();
    ASSERT_EQ(f.lbTargets->count(), 2);
    EXPECT_TRUE(f.btnRemoveAll->isEnabled());
    EXPECT_FALSE(f.btnFill->isEnabled());
    f.lbTargets->setCurrentRow(1);
    f.lbTargets->item(0)->setSelected(true);
    EXPECT_TRUE(f.btnFill->isEnabled());
    f.FillFromSelected();
    EXPECT_EQ(f.lbTargets->selectedItems().size(), 1);
    EXPECT_EQ(f.ed_D_PS->text(), QStringLiteral("BETA"));
    f.RemoveTargets();
    EXPECT_EQ(f.TargetIDs(), QList<qint32>{qint32(a->ID)});
    f.RemoveAllTargets();
    EXPECT_EQ(f.lbTargets->count(), 0);
    EXPECT_FALSE(f.lbTargetsNote->isHidden());

    // A long site name shows whole inside the list, with no sideways scroll bar.
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    QListWidget *list = f.lbTargets;
    QString longName = QStringLiteral("Transmitter site on the northern ridge");
    // The name is grown until it is at least twice the viewport width, so it can only fit by
    // wrapping.
    while (list->fontMetrics().horizontalAdvance(longName) < 2 * list->viewport()->width())
        longName += QStringLiteral(", reserve encoder");
    TDevicePhysicalDescriptor *c = NewDevice(g, longName);
    AnswerSelection({qint32(c->ID)});
    f.AddTargets();
    // Pending layout events are processed so the item geometry below reflects the new row.
    QCoreApplication::processEvents();
    ASSERT_EQ(list->count(), 1);
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    const QRect shown = list->visualItemRect(list->item(0));
    EXPECT_LE(shown.right(), list->viewport()->width());
    // The item's area must be at least the text width times one line height, so the wrapped text
    // has room for every character.
    EXPECT_GE(shown.width() * shown.height(),
              list->fontMetrics().horizontalAdvance(list->item(0)->text()) * list->fontMetrics().height());
}

// After the call, the event's in-memory targets and those stored in FDb are both the list's
// contents in list order. Removing Alpha and adding Gamma gives Beta, then Gamma.
TEST_F(EditEventTest, FixEventTargetsMakesTheStoredTargetsThoseOfTheList)
{
    TGroupDescriptor *g = NewGroup(QStringLiteral("G"));
    TDevicePhysicalDescriptor *a = NewDevice(g, QStringLiteral("Alpha"));
    TDevicePhysicalDescriptor *b = NewDevice(g, QStringLiteral("Beta"));
    TDevicePhysicalDescriptor *c = NewDevice(g, QStringLiteral("Gamma"));
    TEventEntry *e = NewEvent(g, 0, 60, 120, {a, b});
    TEditEventForm &f = Form(demEdit, e);
    ASSERT_EQ(f.TargetIDs(), (QList<qint32>{qint32(a->ID), qint32(b->ID)}));
    f.lbTargets->item(0)->setSelected(true);
    f.RemoveTargets();
    AnswerSelection({qint32(c->ID)});
    f.AddTargets();
    f.FixEventTargets(e);
    QList<qint32> ids;
    for (const TEventTarget *t : e->Targets())
        ids << t->FDPDID;
    EXPECT_EQ(ids, (QList<qint32>{qint32(b->ID), qint32(c->ID)}));
    QList<qint32> stored;
    for (const TEventTarget *t : FDb->FindTargetsByEvent(e->ID()))
        stored << t->FDPDID;
    EXPECT_EQ(stored, ids);
}

// The close check, case by case: existing events of group G on Monday, the dialog's state, and
// the balloon expected (empty: the dialog closes).
TEST_F(EditEventTest, CloseCheckCases)
{
    struct TCase
    {
        const char *Name;
        int ExistingStart, ExistingStop; // minutes; -1: no existing event
        const char *ExistingTargets;     // device letters
        bool NoGroup;
        int Start, Stop;
        // Target letters in the order they are added; Balloon is null when the dialog must close,
        // and At is the object name the balloon points at.
        const char *Targets;
        const char *Balloon;
        const char *At;
    } cases[] = {
        {"free day", -1, -1, "", false, 480, 540, "", nullptr, nullptr},
        {"two all-devices events", 480, 540, "", false, 510, 600, "",
         "Event already exists! Events must not overlap when targeting all devices!", "dtStart"},
        {"all-devices beside targeted", 480, 540, "", false, 510, 600, "A", nullptr, nullptr},
        {"targeted beside all-devices", 510, 600, "A", false, 480, 540, "", nullptr, nullptr},
        {"shared target", 480, 540, "AB", false, 510, 600, "BC",
         "Events must not overlap by Time when have same Target(s)!\r\nOverlapped Devices :\r\nBeta,\r\n", "lbTargets"},
        {"two shared targets", 480, 540, "AB", false, 510, 600, "BA",
         "Events must not overlap by Time when have same Target(s)!\r\nOverlapped Devices :\r\nBeta,\r\nAlpha,\r\n",
         "lbTargets"},
        {"other targets", 480, 540, "A", false, 510, 600, "B", nullptr, nullptr},
        {"touching minute", 480, 540, "", false, 541, 600, "", nullptr, nullptr},
        {"same stop minute", 480, 540, "", false, 540, 600, "",
         "Event already exists! Events must not overlap when targeting all devices!", "dtStart"},
        {"swap then overlap", 480, 540, "", false, 600, 510, "",
         "Event already exists! Events must not overlap when targeting all devices!", "dtStart"},
        {"no group with targets", -1, -1, "", true, 480, 540, "A",
         "About to create a new Group. Target devices must be cleared!!", "cbGroup"},
        // An event must belong to a group: without one it would show on no group's day.
        {"no group without targets", 480, 540, "", true, 480, 540, "", "Please Select Group!", "cbGroup"},
    };
    // The touching-minute and same-stop-minute cases show that a span ending at 540 clashes with
    // one starting at 540 but not with one starting at 541.
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case clears the balloons and every existing event, so only its own existing event
        // is checked against.
        ClearShownBalloons();
        FEvents.RemoveEvent(nullptr);
        while (FEvents.Count() > 0) {
            TEventEntry *old = FEvents.getEvent(0);
            FDb->RemoveEvent(old);
            delete old;
        }
        // The group and its three devices are made once and reused by every case.
        if (FGroups.isEmpty()) {
            NewGroup(QStringLiteral("G"));
            NewDevice(FGroups[0], QStringLiteral("Alpha"));
            NewDevice(FGroups[0], QStringLiteral("Beta"));
            NewDevice(FGroups[0], QStringLiteral("Gamma"));
        }
        TGroupDescriptor *g = FGroups[0];
        // The letters A, B and C become 0, 1 and 2 for GetDevice.
        auto dev = [&](char L) { return FDb->GetDevice(L - 'A'); };
        if (c.ExistingStart >= 0) {
            QList<TDevicePhysicalDescriptor *> t;
            for (const char *p = c.ExistingTargets; *p; ++p)
                t << dev(*p);
            NewEvent(g, 0, c.ExistingStart, c.ExistingStop, t);
        }
        TEditEventForm &f = Form();
        f.SelectGroup(g);
        f.SetDay(0);
        // Any selection dialog not answered per target below is accepted with nothing ticked.
        AnswerSelection({});
        QList<qint32> ids;
        for (const char *p = c.Targets; *p; ++p)
            ids << qint32(dev(*p)->ID);
        if (!ids.isEmpty()) {
            // One at a time keeps the order of the case.
            for (qint32 id : ids) {
                // A fresh hook for each ID, because the hook ticks all listed IDs at once and
                // would lose the case's order.
                AnswerSelection({id});
                f.AddTargets();
            }
        }
        if (c.NoGroup)
            f.cbGroup->setCurrentIndex(-1);
        f.SetTimes(c.Start, c.Stop);
        f.show();
        // accept() runs the close check. On a failing case the dialog must stay visible and its
        // result must not become Accepted.
        f.accept();
        if (c.Balloon) {
            EXPECT_FALSE(f.result() == QDialog::Accepted);
            EXPECT_TRUE(f.isVisible());
            ASSERT_FALSE(ShownBalloons().isEmpty());
            EXPECT_EQ(ShownBalloons().back().Title, QStringLiteral("Error"));
            // The text as it stands, then the clashing event named under it.
            const QString text = LastBalloonText();
            EXPECT_TRUE(text.startsWith(QString::fromLatin1(c.Balloon))) << text.toStdString();
            // When an event of the selected group exists, the text gains a line naming the
            // clashing span; 480 to 540 is shown as 08:00-09:00. Otherwise it must equal the case
            // text exactly.
            if (c.ExistingStart >= 0 && !c.NoGroup) {
                EXPECT_TRUE(text.contains(QStringLiteral("Clashes with 08:00-09:00"))) << text.toStdString();
            } else {
                EXPECT_EQ(text, QString::fromLatin1(c.Balloon));
            }
            EXPECT_EQ(LastBalloonTarget(), QString::fromLatin1(c.At));
        } else {
            EXPECT_EQ(f.result(), QDialog::Accepted);
            EXPECT_TRUE(ShownBalloons().isEmpty()) << LastBalloonText().toStdString();
        }
        // Stop before Start is exchanged before any check, and stays so.
        EXPECT_EQ(f.dtStart->time(), QTime(std::min(c.Start, c.Stop) / 60, std::min(c.Start, c.Stop) % 60));
        EXPECT_EQ(f.dtStop->time(), QTime(std::max(c.Start, c.Stop) / 60, std::max(c.Start, c.Stop) % 60));
    }
}

// Accepting an edited event does not compare it with itself. The same event reopened and switched
// to demNew does clash with its source at 10:00-11:00. With no targets, it is named as covering
// all devices in the group.
TEST_F(EditEventTest, EditExcludesItsOwnEventButACloneCollidesWithItsSource)
{
    TGroupDescriptor *g = NewGroup(QStringLiteral("G"));
    TEventEntry *e = NewEvent(g, 3, 600, 660);
    TEditEventForm &edit = Form(demEdit, e);
    edit.show();
    edit.accept();
    EXPECT_EQ(edit.result(), QDialog::Accepted);

    TEditEventForm &clone = Form(demEdit, e);
    clone.SetEditMode(demNew);
    EXPECT_EQ(clone.windowTitle(), QStringLiteral("New Event"));
    clone.show();
    clone.accept();
    EXPECT_NE(clone.result(), QDialog::Accepted);
    EXPECT_EQ(LastBalloonText(),
              QStringLiteral("Event already exists! Events must not overlap when targeting all devices!\r\n"
                             "Clashes with 10:00-11:00 (All Devices in Group)"));
}

TEST_F(EditEventTest, TabGoesThroughTheFieldsTopToBottom)
{
    TEditEventForm &f = Form();
    const QStringList order{u"cbGroup"_s,       u"cbDay"_s,        u"cbEnabled"_s,   u"cb_D_CCT"_s, u"ed_D_PS"_s,
                            u"ed_D_PTYN"_s,     u"ed_D_RT"_s,      u"ed_D_DPS"_s,    u"cb_D_DPSON"_s,
                            u"cb_D_DPSParse"_s, u"cb_D_PTY"_s,     u"cb_D_PTYRBDS"_s, u"cb_D_TA"_s,  u"cb_D_TP"_s,
                            u"cb_D_MS"_s,       u"cb_D_DIMS"_s,    u"cb_D_DIAH"_s,   u"cb_D_DICO"_s, u"cb_D_DIDS"_s,
                            u"ed_D_PI"_s,       u"ed_D_Call"_s,    u"lbTargets"_s,   u"btnAdd"_s};
    // TabOrder walks Tab from cbGroup and must meet exactly these names in this order.
    EXPECT_EQ(TabOrder(f.cbGroup, order), order);
    // Every value has a caption that names it, and the captions line up with the dialog's own.
    for (const QString &name : order.mid(3, 18)) {
        auto *caption = f.findChild<QLabel *>(u"lb_"_s + name);
        ASSERT_NE(caption, nullptr) << name.toStdString();
        EXPECT_EQ(caption->buddy()->objectName(), name);
        EXPECT_EQ(caption->buddy()->accessibleName(), caption->text());
    }
    f.show();
    // Positions are mapped into dialog coordinates, so captions and fields in different containers
    // can be compared by x.
    EXPECT_EQ(f.findChild<QLabel *>(u"lb_ed_D_PS"_s)->mapTo(&f, QPoint()).x(),
              f.findChild<QLabel *>(u"lb_cbGroup"_s)->mapTo(&f, QPoint()).x());
    EXPECT_EQ(f.ed_D_PS->mapTo(&f, QPoint()).x(), f.cbGroup->mapTo(&f, QPoint()).x());
    // The widest caption marked in bold, as the dialog marks the fields that change what goes on air,
    // moves no field.
    f.findChild<QLabel *>(u"lb_cb_D_PTYRBDS"_s)->setStyleSheet(u"font-weight: bold;"_s);
    // Posted events are delivered and processed so the bold style re-lays out the dialog before
    // positions are measured again.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.cb_D_PTYRBDS->mapTo(&f, QPoint()).x(), f.cbGroup->mapTo(&f, QPoint()).x());
}

// Accepted forms are with or without a colon, with a dot, with a one-digit hour, or with an hour
// alone. Refused text stays as typed, HasTime turns false, time() keeps the previous value, and OK
// shows a balloon at dtStart.
TEST_F(EditEventTest, TimeFieldsTakeATimeAsPeopleTypeIt)
{
    TEditEventForm &f = Form();
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    struct
    {
        const char *Typed;
        const char *Shown; // after the field is left
        bool Time;
    } rows[] = {
        {"15:59", "15:59", true}, {"1559", "15:59", true},  {"15.59", "15:59", true}, {"9:05", "09:05", true},
        {"0905", "09:05", true},  {"7", "07:00", true},     {"23:59", "23:59", true}, {"00:00", "00:00", true},
        // No time: kept as typed for the operator to mend, and OK says so.
        {"24:00", "24:00", false}, {"15:60", "15:60", false}, {"959", "959", false},   {"15:5", "15:5", false},
        {"", "", false}, // the time deleted
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.Typed);
        ClearShownBalloons();
        f.show();
        f.activateWindow();
        // Every row starts from 16:10, so a refused row can be checked for keeping it.
        f.dtStart->setTime(QTime(16, 10));
        f.dtStop->setTime(QTime(17, 0));
        // Into the field by a click, as the operator does it: the whole time is selected, so typing
        // replaces it.
        f.cbDay->setFocus();
        // The click at 8,8 lands inside the inner line edit.
        QTest::mouseClick(f.dtStart->findChild<QLineEdit *>(), Qt::LeftButton, {}, QPoint(8, 8));
        ASSERT_TRUE(f.dtStart->hasFocus());
        EXPECT_EQ(f.dtStart->findChild<QLineEdit *>()->selectedText(), u"16:10"_s);
        if (*r.Typed)
            QTest::keyClicks(f.dtStart->findChild<QLineEdit *>(), QString::fromLatin1(r.Typed));
        else
            QTest::keyClick(f.dtStart->findChild<QLineEdit *>(), Qt::Key_Delete);
        f.cbDay->setFocus(); // leaves the field
        EXPECT_EQ(f.dtStart->findChild<QLineEdit *>()->text(), QString::fromLatin1(r.Shown));
        EXPECT_EQ(f.dtStart->HasTime(), r.Time);
        if (r.Time)
            EXPECT_EQ(f.dtStart->time().toString(u"HH:mm"_s), QString::fromLatin1(r.Shown));
        else
            EXPECT_EQ(f.dtStart->time(), QTime(16, 10));
        if (r.Time)
            continue;
        f.accept();
        EXPECT_NE(f.result(), QDialog::Accepted);
        ASSERT_GE(ShownBalloons().size(), 1);
        // Balloons were cleared for this row, so the time message must be the first shown.
        EXPECT_EQ(ShownBalloons().at(0).Text, u"Please, enter a Time as HH:MM!"_s);
        EXPECT_EQ(ShownBalloons().at(0).Target, u"dtStart"_s);
    }

    // By the keyboard: Tab selects the whole time too, and the arrow keys step the part the cursor
    // is on, within the day.
    f.dtStop->setTime(QTime(23, 30));
    // A Tab-reason focus selects the whole time, so typing "8" replaces it and gives 08:00.
    f.dtStart->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(f.dtStart->findChild<QLineEdit *>(), u"8"_s);
    EXPECT_EQ(f.dtStart->time(), QTime(8, 0));
    // Home puts the cursor on the hour, so Up steps 8 to 9 and then to 10.
    QTest::keyClick(f.dtStart, Qt::Key_Home);
    QTest::keyClick(f.dtStart, Qt::Key_Up);
    EXPECT_EQ(f.dtStart->time(), QTime(9, 0));
    QTest::keyClick(f.dtStart, Qt::Key_Up); // the stepped part stays the one stepped
    EXPECT_EQ(f.dtStart->time(), QTime(10, 0));
    // End puts the cursor on the minutes. Down from 10:00 borrows from the hour to give 09:59,
    // then 09:58.
    QTest::keyClick(f.dtStart, Qt::Key_End);
    QTest::keyClick(f.dtStart, Qt::Key_Down);
    EXPECT_EQ(f.dtStart->time(), QTime(9, 59));
    QTest::keyClick(f.dtStart, Qt::Key_Down);
    EXPECT_EQ(f.dtStart->time(), QTime(9, 58));
    f.dtStart->setTime(QTime(23, 59));
    QTest::keyClick(f.dtStart, Qt::Key_End);
    QTest::keyClick(f.dtStart, Qt::Key_Up);
    // Up on the minutes at 23:59 stays at 23:59 instead of wrapping past midnight.
    EXPECT_EQ(f.dtStart->time(), QTime(23, 59));
    EXPECT_EQ(f.dtStart->accessibleName(), u"Start"_s);
}

// For each available area, FitToScreen must leave the dialog at least 40 pixels shorter than the
// area. The body scrolls on the three smaller screens only, and OK and Cancel stay visible.
TEST_F(EditEventTest, DialogFitsTheScreenItIsShownOnWithTheButtonsInView)
{
    struct
    {
        const char *Screen;
        QRect Available; // the screen less its panels
        bool Scrolls;
    } screens[] = {
        {"1366x768 with a 32-pixel panel", QRect(0, 32, 1366, 736), true},
        {"1280x720 with two panels", QRect(0, 28, 1280, 664), true},
        {"1024x600", QRect(0, 0, 1024, 600), true},
        {"1920x1200", QRect(0, 0, 1920, 1200), false},
    };
    TEditEventForm &f = Form();
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    auto *scroll = f.findChild<QScrollArea *>(u"scrBody"_s);
    ASSERT_NE(scroll, nullptr);
    // A widget counts as in view when it lies inside the dialog. If it lives inside the scroll
    // area, it must also lie inside the visible viewport.
    const auto inView = [&](QWidget *AWidget) {
        const QRect r(AWidget->mapTo(&f, QPoint()), AWidget->size());
        const QRect port(scroll->viewport()->mapTo(&f, QPoint()), scroll->viewport()->size());
        return f.rect().contains(r) && (!scroll->isAncestorOf(AWidget) || port.contains(r));
    };
    for (const auto &s : screens) {
        SCOPED_TRACE(s.Screen);
        f.FitToScreen(s.Available);
        QCoreApplication::processEvents();
        EXPECT_LE(f.height() + 40, s.Available.height()) << f.height();
        EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), s.Scrolls);
        EXPECT_TRUE(inView(f.findChild<QPushButton *>(u"btnOk"_s)));
        EXPECT_TRUE(inView(f.findChild<QPushButton *>(u"btnCancel"_s)));
        // Tab reaches the target buttons and brings each into view, the orange note with them.
        f.cbGroup->setFocus();
        // The body is scrolled back to the top, so each screen's Tab walk has to bring btnAdd into
        // view by itself.
        scroll->verticalScrollBar()->setValue(0);
        // At most 60 Tab presses, so a focus chain that never reaches btnAdd ends in the assertion
        // below instead of looping forever.
        for (int i = 0; i < 60 && QApplication::focusWidget() != f.btnAdd; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), f.btnAdd);
        EXPECT_TRUE(inView(f.btnAdd));
        scroll->ensureWidgetVisible(f.lbChangesNote);
        EXPECT_TRUE(inView(f.lbChangesNote));
        // Nothing is cut sideways: the scroll bar has its own room.
        EXPECT_GE(scroll->viewport()->width(), f.findChild<QWidget *>(u"pnlBody"_s)->minimumSizeHint().width());
    }
}
