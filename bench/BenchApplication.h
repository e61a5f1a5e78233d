#pragma once
// The application object that benchmarks with sockets, timers or processes
// need, made once by whichever of them runs first.
#include <QCoreApplication>

namespace BenchApplication {

inline void Ensure()
{
    static int argc = 1;
    static char name[] = "quorvex_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        static QCoreApplication application(argc, argv);
}

} // namespace BenchApplication
