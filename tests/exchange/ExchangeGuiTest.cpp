// The file dialogs of the two commands through the program's dialog layer.

#include "app/GuiDialogs.h"
#include "ui/GuiGroupFileDialog.h"

#include <QApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(GroupFileDialog, AsksWithTheXmlFilterAndTheProposedName)
{
    // The dialog layer returns this preset name, and clearing the record first means only the two
    // requests below are counted.
    SetNextFileName(u"/tmp/chosen.xml"_s);
    ClearFileDialogRequests();
    TGuiGroupFileDialog dialog(nullptr);
    EXPECT_EQ(dialog.AskExportFile(u"Site_03_May_2024_07_08.xml"_s), u"/tmp/chosen.xml"_s);
    EXPECT_EQ(dialog.AskImportFile(), u"/tmp/chosen.xml"_s);
    const QList<TFileDialogRequest> asked = FileDialogRequests();
    ASSERT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked[0].Save);
    EXPECT_EQ(asked[0].Caption, u"Export Group"_s);
    EXPECT_EQ(asked[0].Proposed, u"Site_03_May_2024_07_08.xml"_s);
    EXPECT_EQ(asked[0].Filter, u"eXtensible Markup Language (*.xml)"_s);
    EXPECT_EQ(asked[0].Suffix, u"xml"_s);
    EXPECT_FALSE(asked[1].Save);
    EXPECT_EQ(asked[1].Caption, u"Import Group"_s);
    EXPECT_EQ(asked[1].Filter, u"eXtensible Markup Language (*.xml)"_s);

    // An empty answer is Cancel.
    SetNextFileName(QString());
    EXPECT_TRUE(dialog.AskImportFile().isEmpty());
    SetNextFileName(std::nullopt);
    ClearFileDialogRequests();
}

int main(int argc, char **argv)
{
    // Uses the offscreen platform unless one is set already, so the dialog test runs without a
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
