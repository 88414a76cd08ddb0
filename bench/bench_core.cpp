// Micro-benchmarks of the core utilities: vector texts and transform math.
#include <benchmark/benchmark.h>

#include "MorvaneAlgorithm/Utility/Transform.h"
#include "MorvaneAlgorithm/Utility/VectorString.h"

using namespace MorvaneAlgorithm;

// Each iteration formats a float3 as text and parses it back, so the timing covers both directions
// together.
static void BM_FormatParseFloat3(benchmark::State& state) {
    const float3 v{1.5f, -2.25f, 300.125f};
    for (auto _ : state) {
        float3 back = parseFloat3(formatFloat3(v));
        benchmark::DoNotOptimize(back);
    }
}
BENCHMARK(BM_FormatParseFloat3);

static void BM_TransformApply(benchmark::State& state) {
    // The transform is composed once, outside the loop, so only the point application is timed.
    const Transform t = Translate(1, 2, 3) * RotateX(30) * RotateY(45);
    float3 p{0.1f, 0.2f, 0.3f};
    for (auto _ : state) {
        // Each result becomes the next input, which chains the calls so that iterations cannot run
        // independently.
        p = t.ApplyToPoint(p);
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_TransformApply);

BENCHMARK_MAIN();
