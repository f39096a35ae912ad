// The best raw OpenGL 1.1 loop for the benchmark's quads: the least the driver could cost while it
// keeps to one glBegin/glEnd per glyph quad with its own texture coordinates and a bind only where
// the texture changes, under the blending and scissor the driver left.
#include <GL/gl.h>
#include <SDL.h>

#include "perf/frame_cases.h"
#include "perf/gl_quad.h"

namespace perf {

// The colour goes inside every quad's glBegin/glEnd, before its first vertex, so it is an attribute
// of the quad's four vertices. Set between glEnd and the next glBegin, a new colour makes Mesa's
// immediate mode flush the vertices it has gathered (a copy and a draw for every particle); inside,
// consecutive quads of one texture reach llvmpipe as one draw. Measured: setting it at every vertex
// costs the same on the atlas path and more on the font path; setting it only where it changes
// costs more on the font path, where the vertex layout then changes at every bind.
FrameCounts BestRawGLFrame() {
  const std::vector<Quad>& quads = LastSnapshot();
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  GLuint bound = GLTextureBefore();
  int64_t binds = 0;
  for (const Quad& q : quads) {
    if (q.texture != bound) {
      glBindTexture(GL_TEXTURE_2D, q.texture);
      bound = q.texture;
      ++binds;
    }
    glBegin(GL_QUADS);
    glColor4f(q.r / 255.0f, q.g / 255.0f, q.b / 255.0f, q.a);
    IssueQuadCorners(q);
    glEnd();
  }
  SDL_GL_SwapWindow(SDL_GL_GetCurrentWindow());
  glFinish();
  return FrameCounts{static_cast<int64_t>(quads.size()), binds, LastSnapshotParticles()};
}

}  // namespace perf
