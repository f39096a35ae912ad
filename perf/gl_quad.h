#pragma once
// The four corners of a snapshot quad, as every raw OpenGL loop issues them inside glBegin/glEnd.
#include <GL/gl.h>

#include "perf/frame_cases.h"

namespace perf {

inline void IssueQuadCorners(const Quad& q) {
  glTexCoord2f(q.u0, q.v0);
  glVertex2f(q.x0, q.y0);
  glTexCoord2f(q.u1, q.v0);
  glVertex2f(q.x1, q.y0);
  glTexCoord2f(q.u1, q.v1);
  glVertex2f(q.x1, q.y1);
  glTexCoord2f(q.u0, q.v1);
  glVertex2f(q.x0, q.y1);
}

}  // namespace perf
