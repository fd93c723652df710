#include "app/GuiHelp.h"

#include "app/GuiDialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QPointer<QDialog> GHelpWindow;

} // namespace

QWidget *ShowHelpWindow(QWidget *AParent, const QString &APath)
{
    if (!GHelpWindow) {
        auto *window = new QDialog(AParent);
        window->setObjectName(QStringLiteral("HelpWindow"));
        window->setWindowTitle(QStringLiteral("Help Contents"));
        window->setModal(false);
        auto *layout = new QVBoxLayout(window);
        auto *browser = new QTextBrowser(window);
        browser->setObjectName(QStringLiteral("tbHelp"));
        browser->setAccessibleName(QStringLiteral("Help Contents"));
        browser->setOpenExternalLinks(true);
        layout->addWidget(browser);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, window);
        layout->addWidget(buttons);
        QObject::connect(buttons, &QDialogButtonBox::rejected, window, &QDialog::close);
        window->resize(760, 560);
        GHelpWindow = window;
    }
    auto *browser = GHelpWindow->findChild<QTextBrowser *>(QStringLiteral("tbHelp"));
    browser->setSource(QUrl::fromLocalFile(APath));
    GHelpWindow->show();
    GHelpWindow->raise();
    GHelpWindow->activateWindow();
    return GHelpWindow;
}

bool OpenHelpFile(QWidget *AParent, const QString &APath, const std::function<void(const QString &)> &ALog)
{
    if (QFileInfo(APath).isFile()) {
        if (ShellOpen(QUrl::fromLocalFile(APath)))
            return true;
        if (ALog)
            ALog(QStringLiteral("No program opened the help file ") + APath + QStringLiteral("; shown in the help window"));
        ShowHelpWindow(AParent, APath);
        return true;
    }
    if (ALog)
        ALog(QStringLiteral("Help file not found: ") + APath);
    ShowError(AParent, QStringLiteral("Unable to locate Help file") + QStringLiteral("!"));
    return false;
}
