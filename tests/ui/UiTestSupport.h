#pragma once

// Shared set-up of the view tests: a real repository in a temporary data folder, and a command
// module stand-in that records what the views ask of it.

#include "config/DeviceRecord.h"
#include "data/DBModule.h"
#include "scheduler/EventEntry.h"
#include "ui/ViewCommands.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

class TFakeViewCommands : public IViewCommands
{
public:
    void RunViewCommand(TViewCommand ACommand) override { Commands.push_back(ACommand); }
    QMenu *ViewMenu(TViewMenu AMenu) override
    {
        Menus.push_back(AMenu);
        return nullptr; // nothing to pop up: a test cannot answer a menu's own loop
    }
    void ViewStateChanged() override { ++StateChanges; }

    std::vector<TViewCommand> Commands;
    std::vector<TViewMenu> Menus;
    int StateChanges = 0;
};

class RepositoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FRoot.isValid());
        FDb = std::make_unique<TDBM>(FRoot.path());
        ASSERT_TRUE(FDb->Compatible());
    }
    void TearDown() override { FDb.reset(); }

    TGroupDescriptor *NewGroup(const QString &AName, bool AEnabled = true)
    {
        auto *group = new TGroupDescriptor{0, AEnabled, AName};
        FDb->AddGroup(group);
        return group;
    }
    TDevicePhysicalDescriptor *NewRecord(const TGroupDescriptor *AGroup, const QString &AIP, int APort,
                                         const QString &ASiteName = {}, bool AEnabled = true)
    {
        auto *rec = new TDevicePhysicalDescriptor;
        rec->GROUPID = AGroup->ID;
        rec->IP = AIP;
        rec->Port = APort;
        rec->Enabled = AEnabled;
        FDb->Module()->AddDeviceRecord(rec);
        if (!ASiteName.isEmpty())
            SetIdentity(rec, dciSiteName, ASiteName.toLatin1());
        return rec;
    }
    static void SetIdentity(TDevicePhysicalDescriptor *ARec, TDevConfigPropID AProp, const QByteArray &AText)
    {
        ARec->DConfig->GetPropIG(AProp, dcgIdentity)->SetAsAnsiString(AText);
    }

    QTemporaryDir FRoot;
    std::unique_ptr<TDBM> FDb;
};

// Copies AText into a fixed-width RDS text field, padding with zero bytes.
template <size_t N> void SetText(std::array<quint8, N> &AField, const char *AText)
{
    AField.fill(0);
    for (size_t i = 0; i < N && AText[i]; ++i)
        AField[i] = quint8(AText[i]);
}
