// qs_screen_grab OUT.png [WIDTH] [DELAY_MS]: saves the X screen of $DISPLAY, scaled to WIDTH.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: qs_screen_grab OUT.png [WIDTH] [DELAY_MS]\n");
        return 2;
    }
    if (argc > 3)
        QThread::msleep(QByteArray(argv[3]).toULong());
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 1;
    QPixmap shot = screen->grabWindow(0);
    if (argc > 2)
        shot = shot.scaledToWidth(QByteArray(argv[2]).toInt(), Qt::SmoothTransformation);
    return shot.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
