// Frame timings of the benchmark. Two modes in one program:
//   perf_frames [--particles N] [Google Benchmark flags]
//       every case on its own, one after another (per-case numbers)
//   perf_frames --interleaved [--blocks N] [--rounds N] [--warmup N] [--particles N[,N...]]
//       the cases alternated frame by frame, medians and ratios as markdown tables; with several
//       particle counts, one measurement per count and the scaling tables after them
// Both run the bench's real start-up once and warm up to the held number of particles first.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "perf/frame_cases.h"
#include "perf/sw_floor.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The CPU time of this thread (the one that runs the frame and issues every OpenGL call), in ms.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// ---- Google Benchmark: one case at a time ----------------------------------------------------------------

constexpr int kWarmRounds = 10;

void BM_Frame(benchmark::State& state, int c) {
  // Google Benchmark calls this several times per case; only a switch of driver needs the warm-up.
  if (perf::UseDriver(perf::CaseAt(c).driver)) perf::WarmUp(kWarmRounds);
  if (std::strncmp(perf::CaseAt(c).name, "best_floor_", 11) == 0) {
    const std::string diff = perf::CheckBestFloor();
    if (!diff.empty()) state.SkipWithError(("the true floor's picture is not the driver's: " + diff).c_str());
  }
  for (auto _ : state) {
    perf::Prepare(c);
    const Clock::time_point t0 = Clock::now();
    perf::RunFrame(c);
    state.SetIterationTime(Seconds(t0, Clock::now()));
    perf::After(c);
  }
  const perf::FrameCounts n = perf::LastFrameCounts(c);
  state.counters["quads"] = static_cast<double>(n.quads);
  state.counters["binds"] = static_cast<double>(n.binds);
  state.counters["particles"] = static_cast<double>(n.particles);
}

void RegisterCases() {
  for (int c = 0; c < perf::CaseCount(); ++c)
    benchmark::RegisterBenchmark(perf::CaseAt(c).name, BM_Frame, c)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

// ---- interleaved: A B A B in one process -----------------------------------------------------------------

struct Options {
  int blocks = 12;  // driver blocks per driver
  int rounds = 20;  // timed rounds per block; a round is one frame of every case of the driver
  int warmup = 10;  // untimed rounds after each switch of driver
  std::vector<int> particles{500};
};

double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const double pos = q * static_cast<double>(v.size() - 1);
  const size_t i = static_cast<size_t>(pos);
  const double f = pos - static_cast<double>(i);
  return i + 1 < v.size() ? v[i] * (1.0 - f) + v[i + 1] * f : v[i];
}

// A ratio of case times, (a / b) / (c / d), or a / b without c and d. Cases not in the table drop it.
// What the true floor's pixel checks found, over every software block.
std::string gFloorDiff;

struct Ratio {
  const char* name;
  const char* a;
  const char* b;
  const char* c;
  const char* d;
  const char* target;  // null: for reference
  double lo, hi;
};
constexpr double kNoLimit = 1e300;
const Ratio kRatios[] = {
    {"OpenGL atlas / best raw atlas loop", "gl_atlas", "best_raw_atlas", nullptr, nullptr, "<= 1.05", 0.0, 1.05},
    {"OpenGL atlas / raw atlas loop (colour outside glBegin/glEnd)", "gl_atlas", "raw_atlas", nullptr, nullptr,
     "<= 0.65", 0.0, 0.65},
    {"(OpenGL font / OpenGL atlas) / (best raw font / best raw atlas)", "gl_font", "gl_atlas", "best_raw_font",
     "best_raw_atlas", "0.95 to 1.05", 0.95, 1.05},
    {"OpenGL font / best raw font loop", "gl_font", "best_raw_font", nullptr, nullptr, nullptr, 0.0, kNoLimit},
    {"(OpenGL font / OpenGL atlas) / (raw font / raw atlas)", "gl_font", "gl_atlas", "raw_font", "raw_atlas", nullptr,
     0.0, kNoLimit},
    {"best raw atlas / raw atlas loop", "best_raw_atlas", "raw_atlas", nullptr, nullptr, nullptr, 0.0, kNoLimit},
    {"best raw font / raw font loop", "best_raw_font", "raw_font", nullptr, nullptr, nullptr, 0.0, kNoLimit},
    {"software atlas / OpenGL atlas", "sw_atlas", "gl_atlas", nullptr, nullptr, "<= 0.5", 0.0, 0.5},
    {"software atlas / its true floor", "sw_atlas", "best_floor_atlas", nullptr, nullptr, "<= 2.0", 0.0, 2.0},
    {"software font / its true floor", "sw_font", "best_floor_font", nullptr, nullptr, nullptr, 0.0, kNoLimit},
    {"software atlas / its flat-rectangle floor", "sw_atlas", "floor_atlas", nullptr, nullptr, nullptr, 0.0, kNoLimit},
    {"software font / its flat-rectangle floor", "sw_font", "floor_font", nullptr, nullptr, nullptr, 0.0, kNoLimit},
};
constexpr int kRatioCount = static_cast<int>(sizeof(kRatios) / sizeof(kRatios[0]));

struct RatioCases {
  int a = -1, b = -1, c = -1, d = -1;
  bool ok = false;
};
RatioCases Resolve(const Ratio& r) {
  RatioCases x;
  x.a = perf::FindCase(r.a);
  x.b = perf::FindCase(r.b);
  if (r.c) x.c = perf::FindCase(r.c);
  if (r.d) x.d = perf::FindCase(r.d);
  x.ok = x.a >= 0 && x.b >= 0 && (!r.c || x.c >= 0) && (!r.d || x.d >= 0);
  return x;
}
double RatioOf(const RatioCases& x, const std::function<double(int)>& t) {
  const double ab = t(x.a) / t(x.b);
  return x.c >= 0 ? ab / (t(x.c) / t(x.d)) : ab;
}

// One measurement at one particle count: every case's frame times, in ms.
struct Measurement {
  int particles = 0;
  std::vector<std::vector<double>> ms;
  std::vector<std::vector<double>> cpu;  // of the frame's own thread
  std::vector<perf::FrameCounts> counts;
  double Median(int c) const { return Quantile(ms[static_cast<size_t>(c)], 0.5); }
  double RatioOfMedians(const RatioCases& x) const {
    return RatioOf(x, [&](int c) { return Median(c); });
  }
  // The median of the ratios frame by frame, frame i of one case paired with frame i of the others
  // (the same round of the same block).
  double PairedRatio(const RatioCases& x) const {
    std::vector<double> v;
    const size_t n = ms[static_cast<size_t>(x.a)].size();
    for (size_t i = 0; i < n; ++i) v.push_back(RatioOf(x, [&](int c) { return ms[static_cast<size_t>(c)][i]; }));
    return Quantile(v, 0.5);
  }
};

Measurement Measure(const Options& o, int held) {
  const int n = perf::CaseCount();
  Measurement m;
  m.particles = held;
  m.ms.resize(static_cast<size_t>(n));
  m.cpu.resize(static_cast<size_t>(n));
  m.counts.resize(static_cast<size_t>(n));
  std::vector<int> byDriver[perf::kDriverCount];
  for (int c = 0; c < n; ++c) byDriver[perf::CaseAt(c).driver].push_back(c);
  perf::HoldParticles(held);
  for (int b = 0; b < o.blocks; ++b) {
    for (int d = 0; d < perf::kDriverCount; ++d) {
      const std::vector<int>& cases = byDriver[d];
      if (cases.empty()) continue;
      perf::UseDriver(d);
      perf::WarmUp(o.warmup);
      // Untimed: the true floor's picture is the driver's own.
      if (d == perf::kDriverSoftware) gFloorDiff += perf::CheckBestFloor();
      const size_t k = cases.size();
      for (int r = 0; r < o.rounds; ++r) {
        // The order turns every round, so no case always follows the same one.
        for (size_t i = 0; i < k; ++i) {
          const int c = cases[(i + static_cast<size_t>(r)) % k];
          perf::Prepare(c);
          const double c0 = ThreadCpuMs();
          const Clock::time_point t0 = Clock::now();
          m.counts[static_cast<size_t>(c)] = perf::RunFrame(c);
          const Clock::time_point t1 = Clock::now();
          const double c1 = ThreadCpuMs();
          perf::After(c);
          m.ms[static_cast<size_t>(c)].push_back(Seconds(t0, t1) * 1000.0);
          m.cpu[static_cast<size_t>(c)].push_back(c1 - c0);
        }
      }
    }
  }
  return m;
}

void PrintMeasurement(const Measurement& m) {
  std::printf("### %d particles\n\n", m.particles);
  std::printf("| case | what it draws | median ms | p10 ms | p90 ms | CPU ms | frames | particles | quads | binds |\n");
  std::printf("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (int c = 0; c < perf::CaseCount(); ++c) {
    const std::vector<double>& v = m.ms[static_cast<size_t>(c)];
    const perf::FrameCounts& n = m.counts[static_cast<size_t>(c)];
    std::printf("| %s | %s | %.3f | %.3f | %.3f | %.3f | %zu | %d | %lld | %lld |\n", perf::CaseAt(c).name,
                perf::CaseAt(c).what, m.Median(c), Quantile(v, 0.1), Quantile(v, 0.9),
                Quantile(m.cpu[static_cast<size_t>(c)], 0.5), v.size(), n.particles, static_cast<long long>(n.quads),
                static_cast<long long>(n.binds));
  }
  std::printf("\n| ratio | of the medians | median frame by frame | target | met |\n|---|---:|---:|---|---|\n");
  for (const Ratio& r : kRatios) {
    const RatioCases x = Resolve(r);
    if (!x.ok) continue;
    const double v = m.RatioOfMedians(x);
    const char* met = !r.target ? "" : v >= r.lo && v <= r.hi ? "yes" : "no";
    std::printf("| %s | %.3f | %.3f | %s | %s |\n", r.name, v, m.PairedRatio(x), r.target ? r.target : "(reference)",
                met);
  }
  std::printf("\n");
}

// Frame cost against the particle count: the medians, the least-squares line through them, and how
// far the farthest median lies off that line.
void PrintScaling(const std::vector<Measurement>& all) {
  std::printf("### Scaling with the particle count\n\n| case |");
  for (const Measurement& m : all) std::printf(" %d ms |", m.particles);
  std::printf(" ms per 1,000 particles | ms at 0 | farthest off the line |\n|---|");
  for (size_t i = 0; i < all.size(); ++i) std::printf("---:|");
  std::printf("---:|---:|---:|\n");
  for (int c = 0; c < perf::CaseCount(); ++c) {
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double k = static_cast<double>(all.size());
    for (const Measurement& m : all) {
      const double x = m.particles / 1000.0, y = m.Median(c);
      sx += x;
      sy += y;
      sxx += x * x;
      sxy += x * y;
    }
    const double den = k * sxx - sx * sx;
    const double slope = den != 0 ? (k * sxy - sx * sy) / den : 0.0;
    const double at0 = (sy - slope * sx) / k;
    double worst = 0;
    std::printf("| %s |", perf::CaseAt(c).name);
    for (const Measurement& m : all) {
      const double y = m.Median(c), fit = at0 + slope * (m.particles / 1000.0);
      worst = std::max(worst, std::fabs(y - fit) / y);
      std::printf(" %.3f |", y);
    }
    std::printf(" %.3f | %.3f | %.1f %% |\n", slope, at0, worst * 100.0);
  }
  std::printf("\n| ratio (of the medians) |");
  for (const Measurement& m : all) std::printf(" %d |", m.particles);
  std::printf(" target |\n|---|");
  for (size_t i = 0; i < all.size(); ++i) std::printf("---:|");
  std::printf("---|\n");
  for (const Ratio& r : kRatios) {
    const RatioCases x = Resolve(r);
    if (!x.ok) continue;
    std::printf("| %s |", r.name);
    for (const Measurement& m : all) std::printf(" %.3f |", m.RatioOfMedians(x));
    std::printf(" %s |\n", r.target ? r.target : "(reference)");
  }
  std::printf("\n");
}

int RunInterleaved(const Options& o) {
  perf::StartUpOnce();
  const std::string machine = perf::MachineInfo();
  std::printf("Machine: %s\n\n", machine.c_str());
  std::printf("Interleaved: %d blocks per driver, %d timed rounds per block after %d warm-up rounds.\n\n", o.blocks,
              o.rounds, o.warmup);
  std::vector<Measurement> all;
  for (int n : o.particles) {
    all.push_back(Measure(o, n));
    PrintMeasurement(all.back());
    std::fflush(stdout);
  }
  if (all.size() > 1) PrintScaling(all);
  std::printf("True floor against the driver, pixel for pixel: %s; %s.\n",
              gFloorDiff.empty() ? "the same" : gFloorDiff.c_str(), perf::BestFloorCheckSummary().c_str());
  return gFloorDiff.empty() ? 0 : 1;
}

bool TakeInt(int argc, char** argv, int& i, const char* flag, int& out) {
  if (std::strcmp(argv[i], flag) != 0 || i + 1 >= argc) return false;
  out = std::max(1, std::atoi(argv[i + 1]));
  ++i;
  return true;
}

// "250,500,1000": every count at least 1.
bool TakeCounts(int argc, char** argv, int& i, std::vector<int>& out) {
  if (std::strcmp(argv[i], "--particles") != 0 || i + 1 >= argc) return false;
  out.clear();
  for (const char* p = argv[i + 1]; *p;) {
    char* end = nullptr;
    const long v = std::strtol(p, &end, 10);
    if (end == p) break;
    out.push_back(static_cast<int>(std::clamp(v, 1L, 1000000L)));
    p = *end == ',' ? end + 1 : end;
  }
  if (out.empty()) out.push_back(500);
  ++i;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool interleaved = false;
  Options o;
  // --particles is ours in both modes; everything else outside --interleaved goes to Google Benchmark.
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--interleaved") == 0) {
      interleaved = true;
    } else if (TakeCounts(argc, argv, i, o.particles)) {
    } else if (TakeInt(argc, argv, i, "--blocks", o.blocks) || TakeInt(argc, argv, i, "--rounds", o.rounds) ||
               TakeInt(argc, argv, i, "--warmup", o.warmup)) {
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (interleaved) {
    if (rest.size() > 1) {
      std::fprintf(stderr,
                   "usage: %s --interleaved [--blocks N] [--rounds N] [--warmup N] [--particles N[,N...]]\n",
                   argv[0]);
      return 2;
    }
    return RunInterleaved(o);
  }

  perf::HoldParticles(o.particles.front());
  RegisterCases();
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  if (benchmark::ReportUnrecognizedArguments(n, rest.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
