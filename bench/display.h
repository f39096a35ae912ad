#pragma once
// Opening the benchmark's one display: 800 x 600 at 60 Hz, in a window or full screen.

// 0 a window, 1 full screen at 32 bits per pixel; any other value leaves the display as it is.
// Always ends with blend mode 3, which a newly opened display does not have. Returns 0.
// A mode the machine refuses is replaced, with a line on standard error, by a window on the same
// driver, else by the last display that opened; when none opens (the first display among them),
// a platform error ends the program with the reason.
int SetScreen(int fullscreen);
// 0 the OpenGL driver, 1 the software (Direct3D 7) one, then SetScreen(fullscreen) and blend mode 3.
// Any other value, or driver 1 while that driver is unavailable, keeps the current driver; the
// display is re-opened through it all the same. Returns 0.
int SetDriver(int driver, int fullscreen);
