// Frame timings of the benchmark. Two modes in one program:
//   perf_frames [Google Benchmark flags]   every case on its own, one after another (per-case numbers)
//   perf_frames --interleaved [--blocks N] [--rounds N] [--warmup N]
//                                          the cases alternated frame by frame, medians and ratios
//                                          as a markdown table
// Both run the bench's real start-up once and warm up to 500 particles first.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "perf/frame_cases.h"
#include "perf/sw_floor.h"

namespace {

using perf::Case;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// ---- Google Benchmark: one case at a time ----------------------------------------------------------------

constexpr int kWarmRounds = 10;

void BM_Frame(benchmark::State& state, Case c) {
  // Google Benchmark calls this several times per case; only a switch of driver needs the warm-up.
  if (perf::UseDriver(perf::CaseDriver(c))) perf::WarmUp(kWarmRounds);
  if (c == Case::kBestFloorAtlas || c == Case::kBestFloorFont) {
    const std::string diff = perf::CheckBestFloor();
    if (!diff.empty()) state.SkipWithError(("the true floor's picture is not the driver's: " + diff).c_str());
  }
  for (auto _ : state) {
    perf::Prepare(c);
    const Clock::time_point t0 = Clock::now();
    perf::RunFrame(c);
    state.SetIterationTime(Seconds(t0, Clock::now()));
  }
  const perf::FrameCounts n = perf::LastFrameCounts(c);
  state.counters["quads"] = static_cast<double>(n.quads);
  state.counters["binds"] = static_cast<double>(n.binds);
}

#define ZB_FRAME_CASE(name, c) \
  BENCHMARK_CAPTURE(BM_Frame, name, c)->UseManualTime()->Unit(benchmark::kMillisecond)

ZB_FRAME_CASE(gl_atlas, Case::kGLAtlas);
ZB_FRAME_CASE(gl_font, Case::kGLFont);
ZB_FRAME_CASE(raw_atlas, Case::kRawAtlas);
ZB_FRAME_CASE(raw_font, Case::kRawFont);
ZB_FRAME_CASE(sw_atlas, Case::kSWAtlas);
ZB_FRAME_CASE(sw_font, Case::kSWFont);
ZB_FRAME_CASE(floor_atlas, Case::kFloorAtlas);
ZB_FRAME_CASE(floor_font, Case::kFloorFont);
ZB_FRAME_CASE(best_floor_atlas, Case::kBestFloorAtlas);
ZB_FRAME_CASE(best_floor_font, Case::kBestFloorFont);

// ---- interleaved: A B A B in one process -----------------------------------------------------------------

struct Options {
  int blocks = 12;  // driver blocks per driver
  int rounds = 20;  // timed rounds per block; a round is one frame of every case of the driver
  int warmup = 10;  // untimed rounds after each switch of driver
};

double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const double pos = q * static_cast<double>(v.size() - 1);
  const size_t i = static_cast<size_t>(pos);
  const double f = pos - static_cast<double>(i);
  return i + 1 < v.size() ? v[i] * (1.0 - f) + v[i + 1] * f : v[i];
}

int RunInterleaved(const Options& o) {
  std::array<std::vector<double>, perf::kCaseCount> ms;
  std::array<perf::FrameCounts, perf::kCaseCount> counts{};
  const std::vector<Case> drivers[2] = {
      {Case::kGLAtlas, Case::kGLFont, Case::kRawAtlas, Case::kRawFont},
      {Case::kSWAtlas, Case::kSWFont, Case::kFloorAtlas, Case::kFloorFont, Case::kBestFloorAtlas,
       Case::kBestFloorFont}};
  std::string floorDiff;
  perf::StartUpOnce();
  const std::string machine = perf::MachineInfo();
  for (int b = 0; b < o.blocks; ++b) {
    for (int d = 0; d < 2; ++d) {
      perf::UseDriver(d);
      perf::WarmUp(o.warmup);
      // Untimed: the true floor's picture is the driver's own.
      if (d == 1) floorDiff += perf::CheckBestFloor();
      const int n = static_cast<int>(drivers[d].size());
      for (int r = 0; r < o.rounds; ++r) {
        // The order turns every round, so no case always follows the same one.
        for (int i = 0; i < n; ++i) {
          const Case c = drivers[d][(i + r) % n];
          perf::Prepare(c);
          const Clock::time_point t0 = Clock::now();
          perf::RunFrame(c);
          const Clock::time_point t1 = Clock::now();
          ms[static_cast<int>(c)].push_back(Seconds(t0, t1) * 1000.0);
          counts[static_cast<int>(c)] = perf::LastFrameCounts(c);
        }
      }
    }
  }

  auto med = [&](Case c) { return Quantile(ms[static_cast<int>(c)], 0.5); };
  std::printf("Machine: %s\n\n", machine.c_str());
  std::printf("Interleaved: %d blocks per driver, %d timed rounds per block after %d warm-up rounds.\n\n",
              o.blocks, o.rounds, o.warmup);
  std::printf("| case | what it draws | median ms | p10 ms | p90 ms | frames | quads | binds |\n");
  std::printf("|---|---|---:|---:|---:|---:|---:|---:|\n");
  for (int i = 0; i < perf::kCaseCount; ++i) {
    const Case c = static_cast<Case>(i);
    std::printf("| %s | %s | %.3f | %.3f | %.3f | %zu | %lld | %lld |\n", perf::CaseName(c), perf::CaseWhat(c),
                med(c), Quantile(ms[i], 0.1), Quantile(ms[i], 0.9), ms[i].size(),
                static_cast<long long>(counts[i].quads), static_cast<long long>(counts[i].binds));
  }
  // Each ratio twice: of the medians, and the median of the ratios frame by frame, where frame i of
  // one case is paired with frame i of the others (the same round of the same block).
  auto at = [&](Case c, size_t i) { return ms[static_cast<int>(c)][i]; };
  auto paired = [&](double (*f)(const std::function<double(Case)>&)) {
    std::vector<double> v;
    const size_t n = ms[0].size();
    for (size_t i = 0; i < n; ++i) v.push_back(f([&](Case c) { return at(c, i); }));
    return Quantile(v, 0.5);
  };
  using Of = std::function<double(Case)>;
  struct Ratio {
    const char* name;
    double (*of)(const Of&);
    const char* target;
    double limit;
  };
  const Ratio ratios[] = {
      {"OpenGL atlas / raw atlas loop", [](const Of& t) { return t(Case::kGLAtlas) / t(Case::kRawAtlas); }, "<= 1.10",
       1.10},
      {"(OpenGL font / OpenGL atlas) / (raw font / raw atlas)",
       [](const Of& t) { return (t(Case::kGLFont) / t(Case::kGLAtlas)) / (t(Case::kRawFont) / t(Case::kRawAtlas)); },
       "<= 1.10", 1.10},
      {"software atlas / OpenGL atlas", [](const Of& t) { return t(Case::kSWAtlas) / t(Case::kGLAtlas); }, "<= 0.5",
       0.5},
      {"software atlas / its floor", [](const Of& t) { return t(Case::kSWAtlas) / t(Case::kFloorAtlas); }, "<= 3",
       3.0},
      {"software font / its floor (for reference)",
       [](const Of& t) { return t(Case::kSWFont) / t(Case::kFloorFont); }, "<= 3", 3.0},
      {"software atlas / its true floor", [](const Of& t) { return t(Case::kSWAtlas) / t(Case::kBestFloorAtlas); },
       "<= 2.0", 2.0},
      {"software font / its true floor (for reference)",
       [](const Of& t) { return t(Case::kSWFont) / t(Case::kBestFloorFont); }, "<= 2.0", 2.0},
  };
  std::printf("\n| ratio | of the medians | median frame by frame | target | met |\n|---|---:|---:|---|---|\n");
  for (const Ratio& r : ratios) {
    const double m = r.of(med);
    std::printf("| %s | %.3f | %.3f | %s | %s |\n", r.name, m, paired(r.of), r.target, m <= r.limit ? "yes" : "no");
  }
  std::printf("\nTrue floor against the driver, pixel for pixel: %s; %s.\n",
              floorDiff.empty() ? "the same" : floorDiff.c_str(), perf::BestFloorCheckSummary().c_str());
  return floorDiff.empty() ? 0 : 1;
}

bool TakeInt(int argc, char** argv, int& i, const char* flag, int& out) {
  if (std::strcmp(argv[i], flag) != 0 || i + 1 >= argc) return false;
  out = std::max(1, std::atoi(argv[i + 1]));
  ++i;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool interleaved = false;
  Options o;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--interleaved") == 0) {
      interleaved = true;
    } else if (interleaved && (TakeInt(argc, argv, i, "--blocks", o.blocks) ||
                               TakeInt(argc, argv, i, "--rounds", o.rounds) ||
                               TakeInt(argc, argv, i, "--warmup", o.warmup))) {
    } else if (interleaved) {
      std::fprintf(stderr, "usage: %s --interleaved [--blocks N] [--rounds N] [--warmup N]\n", argv[0]);
      return 2;
    }
  }
  if (interleaved) return RunInterleaved(o);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
