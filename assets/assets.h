#pragma once
// The files built into the executable.
namespace assets {

struct Blob {
  const unsigned char* data;
  int size;
};

Blob ZelonePng();
Blob ZeloneZel();
Blob ConsolabTtf();

}  // namespace assets
