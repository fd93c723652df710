#include "app/GuiApplication.h"

#include <QtGlobal>

#if !defined(Q_OS_WIN)
#include "data/TerminationSignals.h"
#endif

int main(int argc, char *argv[])
{
#if !defined(Q_OS_WIN)
    // Before any thread exists, so that every later thread (the database engine's included) keeps
    // these signals blocked and only the waiter receives them.
    TTerminationSignals termSignals([](int) { RequestTermination(); });
#endif
    return RunApplication(argc, argv);
}
