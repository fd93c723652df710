#pragma once

#include <QDialog>
#include <QList>

class QListWidget;
class QPushButton;
class QTabWidget;
class QWidget;
struct TConfigData;

// Turns a form with a page control into a settings dialog: a page list on the left, "OK",
// "Default" and "Cancel" at the bottom. A subclass builds its pages, then calls InitSettingsForm.
class TCustomSettingsForm : public QDialog
{
    Q_OBJECT

public:
    explicit TCustomSettingsForm(QWidget *AParent = nullptr);

    virtual void PopulateSettings(const TConfigData &AConfig);
    virtual void CollectSettings(TConfigData &AConfig);
    // "Default" on the active page (-1 without pages).
    virtual void DefaultSettings(int APageIndex);
    virtual void SetPage(int APageIndex);
    virtual void HidePage(int APageIndex);
    QPushButton *AddButton(const QString &ACap, int AW);

    QTabWidget *PageControl() const { return Fpc; }
    QListWidget *PageList() const { return Flb; }
    const TConfigData *LastPopulated() const { return FLastPopulated; }
    const TConfigData *LastCollected() const { return FLastCollected; }

    QPushButton *btnO = nullptr;
    QPushButton *btnC = nullptr;
    QPushButton *btnD = nullptr;

protected:
    // Finds the page control among the form's children and builds the list and the buttons round it.
    void InitSettingsForm();

private:
    void PageChanged(int AIndex);
    void Relayout();

    QTabWidget *Fpc = nullptr;
    QListWidget *Flb = nullptr;
    QWidget *panel = nullptr;
    QWidget *panelBtn = nullptr;
    QList<QPushButton *> FButtons;
    const TConfigData *FLastPopulated = nullptr;
    const TConfigData *FLastCollected = nullptr;
};
