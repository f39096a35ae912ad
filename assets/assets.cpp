/*
 * Turns pairs of linked-in begin and end symbols into pointer-and-size views that own nothing.
 */
#include "assets/assets.h"

extern "C" {
// C linkage: the defining symbols must match these names unmangled.
extern const unsigned char zb_zelone_png_begin[], zb_zelone_png_end[];
extern const unsigned char zb_zelone_zel_begin[], zb_zelone_zel_end[];
extern const unsigned char zb_consolab_ttf_begin[], zb_consolab_ttf_end[];
}

namespace assets {

// End is one past the last byte, so bytes at 100 to 103 give 104 - 100 = 4.
Blob ZelonePng() { return {zb_zelone_png_begin, static_cast<int>(zb_zelone_png_end - zb_zelone_png_begin)}; }
Blob ZeloneZel() { return {zb_zelone_zel_begin, static_cast<int>(zb_zelone_zel_end - zb_zelone_zel_begin)}; }
Blob ConsolabTtf() { return {zb_consolab_ttf_begin, static_cast<int>(zb_consolab_ttf_end - zb_consolab_ttf_begin)}; }

}  // namespace assets
