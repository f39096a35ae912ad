#pragma once
// The frames being timed, as one table of cases: the benchmark's own steady-state frame on each path
// and driver, and beside them loops that draw the same quads without our layers.
//
// A case is a row of kCaseTable in frame_cases.cpp: its name, what it draws, its driver and up to
// three functions (prepare untimed, the frame timed, after untimed). Both modes of perf_frames, the
// Google Benchmark one and the interleaved one, take every row; the ratios name cases by name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {
class TImageFrame;
}

namespace perf {

// What a frame issued or drew: quads, texture changes, and the live particles it drew.
struct FrameCounts {
  int64_t quads = 0;
  int64_t binds = 0;
  int particles = 0;
};

enum : int { kDriverGL = 0, kDriverSoftware = 1, kDriverCount = 2 };
// The drawing paths, as the bench's singleSurface switch names them.
enum : int { kPathFont = 0, kPathAtlas = 1 };

struct CaseDef {
  const char* name;
  const char* what;
  int driver;  // kDriverGL or kDriverSoftware: the display that must be open
  // Untimed, before every frame of the case (may be null): snapshots, buffers, state to read.
  void (*prepare)();
  // The frame, timed; returns once the picture is finished (glFinish on OpenGL).
  FrameCounts (*run)();
  // Untimed, after every frame (may be null): puts back what the frame changed behind the driver.
  void (*after)();
};

int CaseCount();
const CaseDef& CaseAt(int i);
// The index of the case so named, or -1.
int FindCase(const char* name);

// The bench's real start-up, once per process, then frames on both paths until the held number of
// particles live. Sets SDL_VIDEODRIVER=offscreen unless the environment chose one.
void StartUpOnce();
// From now on the frames hold n live particles (500, the program's own, by default): the harness
// spawns extra particles, or takes back new ones, in the untimed preparation of the benchmark's
// frames, so that the ages stay spread evenly over the particles' life as in the program. Runs
// untimed frames until the steady state is reached.
void HoldParticles(int n);
int HeldParticles();
// Re-opens the display on the driver (as the D key does) and selects the TrueType font again, which a
// re-opened display drops; false, doing nothing, when that driver is already current.
bool UseDriver(int driver);
// Untimed rounds of every case of the current driver, so that its textures are made anew after a
// switch and Mesa has compiled its shader variants for the new context.
void WarmUp(int rounds);

// A case's untimed preparation, its timed frame, its untimed aftermath.
void Prepare(int c);
FrameCounts RunFrame(int c);
void After(int c);
// What the last frame of the case issued or drew.
FrameCounts LastFrameCounts(int c);

// ---- for the cases ---------------------------------------------------------------------------------------

// The benchmark's own frame on a path, on the current driver; glFinish after it on OpenGL.
FrameCounts BenchFrame(int path);

// One quad as the benchmark's frame issues it: corners, texture coordinates, the image frame it
// draws from (its texture on OpenGL), its colour.
struct Quad {
  float x0, y0, x1, y1;
  float u0, v0, u1, v1;
  plat::TImageFrame* frame;  // borrowed from its image; valid until the display changes
  unsigned texture;          // the OpenGL texture name, 0 for a frame of the software driver
  int r, g, b;
  float a;
};
// Everything the benchmark's frame on that path would draw now, in its order: every live particle's
// word, then the overlay's seven lines in white.
const std::vector<Quad>& SnapshotFrame(int path);
const std::vector<Quad>& LastSnapshot();
// The particles whose words the last snapshot holds.
int LastSnapshotParticles();
// Where the memory line's quads stand in the last snapshot, [begin, end): its digits change between
// the snapshot and the frame.
void LastSnapshotMemoryLine(size_t& begin, size_t& end);

// OpenGL raw loops start from the texture the driver left bound and put the binding and colour back
// afterwards (untimed), so that the driver's state cache stays true.
void ReadGLStateBefore();
unsigned GLTextureBefore();
void PutGLStateBack();

// Waits for OpenGL to finish the work queued in the current context.
void GLFinishForPerf();
// The OpenGL renderer and the machine, for the record.
std::string MachineInfo();

// The raw OpenGL loops: today's (a colour call outside glBegin/glEnd where the colour changes) and
// the best one (the colour inside each quad's glBegin/glEnd), over LastSnapshot().
FrameCounts RawGLFrame();
FrameCounts BestRawGLFrame();

}  // namespace perf
