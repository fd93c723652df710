#pragma once

#include <QDateTime>
#include <QDialog>

#include <functional>

class QLineEdit;
class QPushButton;

// The login: one masked field; "OK for 5 minutes" also grants the next 300 seconds.
class TPassForm1 : public QDialog
{
    Q_OBJECT

public:
    static constexpr int ExtendSeconds = 300;

    // AClock gives now; ExtendLogin starts at the moment of creation.
    explicit TPassForm1(std::function<QDateTime()> AClock, QWidget *AParent = nullptr);

    QDateTime ExtendLogin() const { return FExtendLogin; }
    QString Password() const;

    QLineEdit *edPass = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;
    QPushButton *btnOk5 = nullptr;

    // "OK for 5 minutes".
    void AcceptExtended();

private:
    std::function<QDateTime()> FClock;
    QDateTime FExtendLogin;
};
