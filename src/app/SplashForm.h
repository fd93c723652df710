#pragma once

#include <QPixmap>
#include <QWidget>

class QLabel;

// The borderless start-up and shutdown window: the "PNG_ABOUT" picture, the current step text,
// a progress line for long waits and the program version at the bottom.
class TSplashForm : public QWidget
{
    Q_OBJECT

public:
    explicit TSplashForm(QWidget *AParent = nullptr);

    // Sets the step text and paints it at once: the callers block the event loop while they work.
    void SetText(const QString &AText);
    QString Text() const { return FText; }

    // The progress line advances by AStep and wraps to 0 at 100.
    void StartProgress();
    void StepProgress(int AStep = 10);
    void StopProgress();
    int Progress() const { return FProgress; }
    bool ProgressActive() const { return FProgressActive; }

    bool HasPicture() const { return !FPicture.isNull(); }
    QString VersionText() const;

    static constexpr int TEXT_TOP = 240;

signals:
    void TextChanged(const QString &AText);

protected:
    void paintEvent(QPaintEvent *AEvent) override;

private:
    void PaintNow();

    QPixmap FPicture;
    QString FText;
    QLabel *FVersion = nullptr;
    int FProgress = 0;
    bool FProgressActive = false;
};
