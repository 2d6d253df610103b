// Raw GenTL acquisition through the simulated producer: frames per second and bytes per
// second of announce/queue/wait/requeue, the ceiling for the library's own acquisition.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "RawGenTLLoop.h"

namespace {

std::string ctiPath() { return std::string(VEXA_CTI_DIR) + "/VexaSimCam.cti"; }

void rawAcquisition(benchmark::State& state, const char* device) {
  vexabench::RawGenTLLoop loop(ctiPath(), vexabench::kBenchInterface, device);
  loop.start();
  for (int i = 0; i < 8; ++i) loop.grabOne();  // frames of the start are not measured
  size_t bytes = 0;
  int64_t frames = 0;
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) {
    bytes += loop.grabOne();
    ++frames;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  loop.stop();
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["fps"] = frames / seconds;
  state.counters["GB/s"] = static_cast<double>(bytes) / seconds / 1e9;
}

void BM_RawGenTL_640x480_Mono8(benchmark::State& state) { rawAcquisition(state, "BENCH-VGA"); }
void BM_RawGenTL_2448x2048_Mono8(benchmark::State& state) { rawAcquisition(state, "BENCH-5MP"); }
BENCHMARK(BM_RawGenTL_640x480_Mono8)->UseRealTime();
BENCHMARK(BM_RawGenTL_2448x2048_Mono8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const std::string config = vexabench::writeSimCamBenchConfig(std::filesystem::temp_directory_path().string());
  setenv("VEXA_SIMCAM_CONFIG", config.c_str(), 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
