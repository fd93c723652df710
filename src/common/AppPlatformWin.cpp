#include <QtGlobal>

#if defined(Q_OS_WIN)

#include "common/AppPlatform.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDir>

#include <qt_windows.h>

namespace {

// A named mutex marks the running instance; a registered window message broadcast to all
// top-level windows asks it to come to the front.
class TWinSingleInstance final : public ISingleInstance, public QAbstractNativeEventFilter
{
public:
    explicit TWinSingleInstance(const QString &AName)
        : FName(AName), FMessage(::RegisterWindowMessageW(reinterpret_cast<LPCWSTR>(AName.utf16())))
    {
    }

    ~TWinSingleInstance() override
    {
        if (FFilterInstalled && QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
        if (FMutex)
            ::CloseHandle(FMutex);
    }

    TInstanceCheck Check() override
    {
        const auto name = reinterpret_cast<LPCWSTR>(FName.utf16());
        if (HANDLE other = ::OpenMutexW(SYNCHRONIZE, FALSE, name)) {
            ::CloseHandle(other);
            if (FMessage)
                ::PostMessageW(HWND_BROADCAST, FMessage, 0, 0);
            return icSignalled;
        }
        if (!FMessage || !QCoreApplication::instance())
            return icFailed;
        QCoreApplication::instance()->installNativeEventFilter(this);
        FFilterInstalled = true;
        FMutex = ::CreateMutexW(nullptr, FALSE, name);
        if (!FMutex)
            return icFailed;
        // Lost the race against a start a moment earlier: behave as the second start.
        if (::GetLastError() == ERROR_ALREADY_EXISTS) {
            ::CloseHandle(FMutex);
            FMutex = nullptr;
            ::PostMessageW(HWND_BROADCAST, FMessage, 0, 0);
            return icSignalled;
        }
        return icFirst;
    }

    void SetOnActivate(std::function<void()> AHandler) override { FOnActivate = std::move(AHandler); }

    bool nativeEventFilter(const QByteArray &AEventType, void *AMessage, qintptr *AResult) override
    {
        if (AEventType != "windows_generic_MSG")
            return false;
        const MSG *msg = static_cast<const MSG *>(AMessage);
        if (msg->message != FMessage)
            return false;
        // Every top-level window of this process receives the broadcast; act on the first only.
        const DWORD now = ::GetTickCount();
        if (!FLastActivation || now - FLastActivation > 250) {
            FLastActivation = now ? now : 1;
            if (FOnActivate)
                FOnActivate();
        }
        if (AResult)
            *AResult = 0;
        return true;
    }

private:
    QString FName;
    UINT FMessage = 0;
    HANDLE FMutex = nullptr;
    bool FFilterInstalled = false;
    DWORD FLastActivation = 0;
    std::function<void()> FOnActivate;
};

const wchar_t RUN_KEY[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

} // namespace

std::unique_ptr<ISingleInstance> CreateSingleInstance(const QString &AName, const QString &ADir)
{
    Q_UNUSED(ADir); // the mutex and the message are session-wide names, not files
    return std::make_unique<TWinSingleInstance>(AName);
}

QString PlatformHelpFilePath(const QString &AProgramPath)
{
    return ChmHelpFilePath(AProgramPath);
}

void SetAutoRun(const QString &AValueName, bool AEnable)
{
    if (AValueName.isEmpty())
        return;
    const auto name = reinterpret_cast<LPCWSTR>(AValueName.utf16());
    HKEY key = nullptr;
    if (AEnable) {
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
            ERROR_SUCCESS)
            return;
        // Quoted, so that a path with spaces cannot be read as a shorter program name.
        const QString command =
            QStringLiteral("\"") + QDir::toNativeSeparators(ProgramFilePath()) + QStringLiteral("\"");
        const DWORD bytes = DWORD((command.size() + 1) * sizeof(wchar_t)); // with the terminating zero
        ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(command.utf16()), bytes);
    } else {
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
            return;
        ::RegDeleteValueW(key, name);
    }
    ::RegCloseKey(key);
}

bool PlatformForceForeground(quintptr AWindowId)
{
    const HWND window = reinterpret_cast<HWND>(AWindowId);
    if (!window)
        return false;
    if (::IsIconic(window))
        ::ShowWindow(window, SW_RESTORE);
    const HWND foreground = ::GetForegroundWindow();
    if (foreground == window)
        return true;
    if (::SetForegroundWindow(window))
        return true;

    // The foreground lock refuses a switch asked by a background process: borrow the input
    // state of the foreground thread for the moment of the switch.
    bool done = false;
    const DWORD own = ::GetCurrentThreadId();
    const DWORD other = foreground ? ::GetWindowThreadProcessId(foreground, nullptr) : 0;
    if (other && other != own && ::AttachThreadInput(own, other, TRUE)) {
        done = ::SetForegroundWindow(window) != FALSE;
        ::AttachThreadInput(own, other, FALSE);
    }
    if (!done) {
        DWORD previous = 0;
        ::SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &previous, 0);
        ::SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, SPIF_SENDCHANGE);
        done = ::SetForegroundWindow(window) != FALSE;
        ::SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, reinterpret_cast<PVOID>(quintptr(previous)),
                                SPIF_SENDCHANGE);
    }
    return done;
}

#endif
