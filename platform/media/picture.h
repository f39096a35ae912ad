#pragma once
// Images loaded from picture files: PNG decoded to RGBA.
#include <cstddef>

#include "platform/graphics/image.h"
#include "platform/runtime/stream.h"
#include "platform/runtime/text.h"

namespace plat {

// -1 gives the automatic flags. Masked: in a picture without alpha, pixels of the image mask
// colour become transparent. The absent object when the picture cannot be loaded.
Ref<TImage> LoadImageFromUrl(const Text& url, int flags);
Ref<TImage> LoadImageFromStream(const Ref<TStream>& s, int flags);
// Decodes any PNG into RGBA; false when it is not one. hasAlpha tells whether the file had alpha.
bool DecodePng(const unsigned char* data, size_t size, Pixmap& out, bool& hasAlpha);
// The PNG loader's start-up. libpng is used straight from DecodePng: nothing to register.
int InitPngLoaderModule();

}  // namespace plat
