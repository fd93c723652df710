#pragma once

#include <QDialog>
#include <QList>
#include <QPixmap>

class QLabel;
class QPushButton;

// The maker's contact values shown in the about box.
struct TMakerContact
{
    QString EMail;
    QString Web; // shown as written; a click opens WebUrl
    QString WebUrl;
    QString Phone;   // telephone and fax on one line
    QString Address; // postal address on one line
};

const TMakerContact &MakerContact();

// Borderless box over the "PNG_ABOUT" picture with the version and the maker's contact lines
// stacked upwards from the bottom-left corner, and an OK button at the bottom-right.
class TAboutForm : public QDialog
{
    Q_OBJECT

public:
    explicit TAboutForm(QWidget *AParent = nullptr);

    static constexpr int EDGE = 15;    // distance of the lines and the button from the edges
    static constexpr int LINE_GAP = 5; // between two lines, and between a caption and its value

    // Bottom to top: version, e-mail, web, telephone/fax, postal address. Each line is a caption
    // label and, where it has one, a value label.
    struct TLine
    {
        QLabel *Caption = nullptr;
        QLabel *Value = nullptr;
    };
    const QList<TLine> &Lines() const { return FLines; }
    QPushButton *OkButton() const { return FOk; }

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void AddLine(const QString &ACaption, const QString &AValue, bool ALink);
    void LayOut();

    QPixmap FPicture;
    QList<TLine> FLines;
    QPushButton *FOk = nullptr;
};
