#pragma once
// The process's one FreeType library, shared by every font load.
#include <ft2build.h>
#include FT_FREETYPE_H

namespace plat {

// Made at the first call and done with at exit; null when FreeType cannot start.
FT_Library SharedFreeTypeLibrary();

}  // namespace plat
