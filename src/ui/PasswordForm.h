#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// Setting the master password: the new password twice. "OK" is enabled while the first field is not
// empty and both agree; the cancel button reads "Skip" at start-up and "Cancel" before a command.
class TPassForm : public QDialog
{
    Q_OBJECT

public:
    explicit TPassForm(QWidget *AParent = nullptr);

    void SetCancelCaption(const QString &ACaption);
    // The entered password, when the two fields agree and are not empty; else empty.
    QString Password() const;

    QLabel *lbInfo = nullptr;
    QLineEdit *edPass = nullptr;
    QLineEdit *edPass1 = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;

private:
    void FixOk();
};
