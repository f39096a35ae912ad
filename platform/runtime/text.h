#pragma once
// Texts are sequences of 16-bit code units; files give one unit per byte.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/runtime/object.h"

namespace plat {

using Text = std::u16string;

// Each byte becomes one code unit of the same value.
Text TextFromBytes(std::string_view bytes);
// The low byte of every unit (paths and messages).
std::string TextToBytes(const Text& t);

int TextStartsWith(const Text& t, const Text& prefix);
// Leftmost occurrence of sep at or after start, or -1; an empty sep is found at start.
int FindText(const Text& t, const Text& sep, int start);
// Units [start, end); empty when end <= start; positions are clamped to the text.
Text TextRange(const Text& t, int start, int end);
Text JoinText(const Text& a, const Text& b);
Text IntToText(int32_t v);
int32_t TextToInt(const Text& t);
float TextToFloat(const Text& t);
// Toward zero; NaN gives 0 and values beyond the int range saturate.
int32_t TruncateToInt(double v);
int32_t LargerInt(int32_t a, int32_t b);

// A text held as an object, for the containers.
class TString : public Object {
 public:
  explicit TString(Text v) : value(std::move(v)) {}
  Text value;
};


// The classic string functions' start-up. Of what they bring up, this platform has the memory
// streams and random numbers; lists and math need none.
int InitLegacyStringModule();

}  // namespace plat
