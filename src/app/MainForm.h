#pragma once

#include "app/AppWindowPlacement.h"

#include <QMainWindow>

class QAction;
class QLabel;
class QMenu;
class QSystemTrayIcon;
class QTabWidget;
class TAboutForm;
class TSplashForm;

// The main window: three pages, status bar, tray icon, and the start-up and shutdown phases
// Init, PostInit and CleanUp (run by the destructor).
class TMainForm : public QMainWindow
{
    Q_OBJECT

public:
    // ASplash (not owned) shows the phase steps and must outlive this window.
    explicit TMainForm(TSplashForm *ASplash, QWidget *AParent = nullptr);
    ~TMainForm() override;

    virtual void Init();
    virtual void PostInit();

    // Applies the settings to the window and writes them back.
    void PopulateSettings();
    // Copies the state of the views into the settings.
    void CollectSettings();

    // Close guard, asked before the window closes.
    void FormCloseQuery(bool &ACanClose);

    // Restores the window if minimised or hidden and brings it to the front.
    void ForceForeground();

    // Commands of the window.
    void HelpContents();
    void About();

    // The help file: the program file's path with its extension replaced by ".chm".
    static QString HelpFilePath(const QString &AProgramPath);

    bool MinimizeToTray() const { return FMinimizeToTray; }
    void SetMinimizeToTray(bool AValue) { FMinimizeToTray = AValue; }

    TWindowPlacement MainPlacement() const { return FMainPlacement; }
    void SetMainPlacement(const TWindowPlacement &APlacement) { FMainPlacement = APlacement; }

    // True once a close request has been accepted.
    bool IsClosed() const { return FClosed; }

    QString TrayHint() const { return FTrayHint; }
    QMenu *TrayMenu() const { return FTrayMenu; }
    QSystemTrayIcon *TrayIcon() const { return FTrayIcon; }
    QTabWidget *Pages() const { return pcMain; }
    TAboutForm *AboutBox() const { return FAbout; }

    static const QString APP_TITLE;
    static const QString MAKER_NAME;

protected:
    virtual void CleanUp();
    void closeEvent(QCloseEvent *AEvent) override;
    void changeEvent(QEvent *AEvent) override;

private:
    void CreateActions();
    void CreatePages();
    void CreateStatusBar();
    void CreateTray();
    void UpdateStatusBar();
    void SplashText(const QString &AText);

    TSplashForm *FSplash = nullptr;
    TAboutForm *FAbout = nullptr;
    QTabWidget *pcMain = nullptr;
    QWidget *tsDevices = nullptr;
    QWidget *tsTimeline = nullptr;
    QWidget *tsSchedule = nullptr;
    QLabel *FStatusHint = nullptr;
    QLabel *FStatusVersion = nullptr;
    QLabel *FStatusSchedule = nullptr;
    QAction *_ac_Restore = nullptr;
    QAction *_ac_Help = nullptr;
    QAction *_ac_About = nullptr;
    QAction *_ac_Exit = nullptr;
    QMenu *FTrayMenu = nullptr;
    QSystemTrayIcon *FTrayIcon = nullptr;
    QString FTrayHint;
    // Stands for the settings' main window placement until the settings store exists.
    TWindowPlacement FMainPlacement;
    bool FMinimizeToTray = false;
    bool FClosed = false;
    bool FCleanedUp = false;
};
