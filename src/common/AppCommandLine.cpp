#include "common/AppCommandLine.h"

#include "common/AppPlatform.h"
#include "common/ListenAddress.h"

using namespace Qt::StringLiterals;

TAppCommandLine ParseAppCommandLine(const QStringList &AArgs, bool AWithPlatform)
{
    TAppCommandLine cl;
    auto bad = [&cl](const QString &AText) {
        cl.Command = acBadUsage;
        cl.Error = AText;
        return cl;
    };
    for (qsizetype i = 0; i < AArgs.size(); ++i) {
        const QString &a = AArgs[i];
        if (a == u"--help"_s || a == u"-h"_s) {
            cl.Command = acHelp;
            return cl;
        }
        if (a == u"--version"_s || a == u"-v"_s) {
            cl.Command = acVersion;
            return cl;
        }
        QString name = a, value;
        bool inlineValue = false;
        if (a.startsWith(u"--"_s) && a.contains(u'=')) {
            name = a.section(u'=', 0, 0);
            value = a.section(u'=', 1);
            inlineValue = true;
        }
        // Qt's own spelling is a single dash; both are accepted.
        const bool platform = AWithPlatform && (name == u"-platform"_s || name == u"--platform"_s);
        if (name == u"--data-dir"_s || platform || name == u"--status-listen"_s) {
            if (!inlineValue) {
                if (i + 1 >= AArgs.size())
                    return bad(name + u" needs a value"_s);
                value = AArgs[++i];
            }
            if (value.isEmpty())
                return bad(name + u" needs a value"_s);
            if (name == u"--status-listen"_s) {
                TListenAddress address;
                QString why;
                if (!ParseListenAddress(value, address, &why))
                    return bad(name + u": "_s + why);
                cl.StatusListen = value;
                continue;
            }
            (name == u"--data-dir"_s ? cl.DataDir : cl.Platform) = value;
            continue;
        }
        if (a.startsWith(u'-'))
            return bad(u"unknown option "_s + a);
        return bad(u"unexpected argument "_s + a);
    }
    return cl;
}

QString AppUsageText()
{
    return u"Usage: quintrel-scheduler [--data-dir DIR] [--status-listen [ADDR:]PORT] [-platform NAME]\n"
           "       quintrel-scheduler --help | --version\n"
           "Schedules RDS values for UECP encoders.\n"
           "  --data-dir DIR   keep the database, the settings and the logs in DIR\n"
           "                   (default: the program's folder when writable and not\n"
           "                   installed, else the per-user data folder)\n"
           "  --status-listen [ADDR:]PORT\n"
           "                   serve /metrics, /status and /healthz over HTTP on PORT\n"
           "                   (a port alone: on 127.0.0.1); wins over the settings\n"
           "  -platform NAME   the window system plugin (e.g. xcb, wayland, offscreen)\n"
           "  --help           print this text and exit\n"
           "  --version        print the version and exit\n"
           "Exit status: 0 normal end, 1 start-up failure, 2 bad arguments or no display.\n"_s;
}

QString AppVersionText()
{
    return u"Quintrel Scheduler\nSoftware Version: "_s + GetFileVersionText(u"%d.%d.%d.%d"_s) + u'\n';
}

QString MissingDisplayReason(const std::function<QString(const char *)> &AEnv, const QString &APlatform)
{
    // Plugins that draw into memory, a framebuffer or a remote viewer need no window system.
    static const QStringList headless{u"offscreen"_s, u"minimal"_s,    u"minimalegl"_s, u"vnc"_s,
                                      u"eglfs"_s,     u"linuxfb"_s,    u"vkkhrdisplay"_s};
    const bool x11 = !AEnv("DISPLAY").isEmpty();
    const bool wayland = !AEnv("WAYLAND_DISPLAY").isEmpty();
    const QString platforms = APlatform.isEmpty() ? AEnv("QT_QPA_PLATFORM") : APlatform;
    if (platforms.isEmpty())
        return x11 || wayland ? QString() : QString::fromLatin1(NO_DISPLAY_TEXT);
    // A list like "wayland;xcb" is tried in order: one usable entry is enough.
    for (const QString &entry : platforms.split(u';', Qt::SkipEmptyParts)) {
        const QString name = entry.section(u':', 0, 0).trimmed();
        if (headless.contains(name))
            return {};
        if (name == u"xcb"_s && x11)
            return {};
        if (name.startsWith(u"wayland"_s) && wayland)
            return {};
        if (name != u"xcb"_s && !name.startsWith(u"wayland"_s))
            return {}; // a plugin we know nothing about decides for itself
    }
    return QString::fromLatin1(NO_DISPLAY_TEXT);
}
