#pragma once
// Timing of a tree build, shared by the host and device traversal benchmarks.
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "MorvaneAlgorithm/Shape/Primitive.h"
#include "MorvaneAlgorithm/Shape/bvhTree.h"

namespace MorvaneBench {

// Times BVHTree::Build over a fresh copy of `source` each iteration; the copy
// and the release are not timed, and the builder's log lines are silenced.
inline void TimeBvhBuild(benchmark::State& state, const MorvaneAlgorithm::PrimitiveList& source, bool isGPU) {
    for (auto _ : state) {
        state.PauseTiming();
        MorvaneAlgorithm::PrimitiveList copy = source;
        MorvaneAlgorithm::BVHTree tree;
        state.ResumeTiming();
        {
            QuietStdout quiet;
            benchmark::DoNotOptimize(tree.Build(copy, MorvaneAlgorithm::PrimitiveKind::Triangle, isGPU));
        }
        state.PauseTiming();
        tree.Release();
        state.ResumeTiming();
    }
}

}  // namespace MorvaneBench
