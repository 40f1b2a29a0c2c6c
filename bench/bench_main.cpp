/*
 * Keeps one application object alive while the registered benchmarks run, since they show windows.
 */
#include <benchmark/benchmark.h>

#include "platform/ui/application.h"

int main(int argc, char** argv)
{
    fx::Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
