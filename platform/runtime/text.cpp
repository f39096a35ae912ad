/*
 * Converts between bytes, 16-bit texts and numbers, and searches, cuts and joins texts. The number
 * parsers skip leading blanks, take the longest number they recognise and ignore what follows, so
 * bad input gives 0 rather than an error. Positions are plain ints that the search and range
 * functions clamp or reject before they reach the string class.
 */
#include "platform/runtime/text.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "platform/runtime/core.h"
#include "platform/runtime/random.h"
#include "platform/runtime/stream.h"

namespace plat {

Text TextFromBytes(std::string_view bytes) {
  Text t;
  t.resize(bytes.size());
  // Where char is signed, byte 0xE9 would become 0xFFE9 without the cast.
  for (size_t i = 0; i < bytes.size(); ++i) t[i] = static_cast<unsigned char>(bytes[i]);
  return t;
}

std::string TextToBytes(const Text& t) {
  std::string s;
  s.resize(t.size());
  // Units above 0xFF lose their high byte: 0x20AC becomes 0xAC. Text made by TextFromBytes comes
  // back unchanged.
  for (size_t i = 0; i < t.size(); ++i) s[i] = static_cast<char>(t[i] & 0xFF);
  return s;
}

int TextStartsWith(const Text& t, const Text& prefix) {
  return t.size() >= prefix.size() && t.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
}

int FindText(const Text& t, const Text& sep, int start) {
  if (start < 0) start = 0;
  // A start equal to the length is allowed, so an empty sep is found at the very end.
  if (static_cast<size_t>(start) > t.size()) return -1;
  size_t p = t.find(sep, static_cast<size_t>(start));
  return p == Text::npos ? -1 : static_cast<int>(p);
}

Text TextRange(const Text& t, int start, int end) {
  const int n = static_cast<int>(t.size());
  if (start < 0) start = 0;
  if (end > n) end = n;
  // With end already at most n, this also catches a start past the text, which would make substr
  // throw. On "hello", -2 to 3 gives "hel".
  if (end <= start) return Text();
  return t.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

Text JoinText(const Text& a, const Text& b) {
  Text r;
  r.reserve(a.size() + b.size());
  r += a;
  r += b;
  return r;
}

Text IntToText(int32_t v) { return TextFromBytes(std::to_string(v)); }

namespace {
bool IsBlank(char16_t c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
int DigitValue(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Larger than any base used, so the digit loop in TextToInt stops here.
  return 99;
}
}  // namespace

// The base mark comes after the sign: "-$10" gives -16, "%101" gives 5 and "12abc" gives 12.
// Overflow wraps, so "4294967295" gives -1.
int32_t TextToInt(const Text& t) {
  size_t i = 0;
  while (i < t.size() && IsBlank(t[i])) ++i;
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    neg = t[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < t.size() && t[i] == '%') {
    base = 2;
    ++i;
  } else if (i < t.size() && t[i] == '$') {
    base = 16;
    ++i;
  }
  // Unsigned arithmetic wraps like the 32-bit signed accumulator it stands for.
  uint32_t v = 0;
  while (i < t.size()) {
    int d = DigitValue(t[i]);
    if (d >= base) break;
    v = v * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
    ++i;
  }
  // Negating while unsigned keeps "-2147483648" defined: v is 0x80000000 and stays so.
  if (neg) v = 0u - v;
  return static_cast<int32_t>(v);
}

float TextToFloat(const Text& t) {
  // Only the decimal grammar: sign, digits, fraction, exponent. strtod would also take hex, inf and nan.
  std::string s;
  size_t i = 0;
  while (i < t.size() && IsBlank(t[i])) ++i;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) s += static_cast<char>(t[i++]);
  size_t digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') s += static_cast<char>(t[i++]), ++digits;
  if (i < t.size() && t[i] == '.') {
    s += '.';
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') s += static_cast<char>(t[i++]), ++digits;
  }
  // Digits on both sides of the point are counted, so ".5" and "5." are numbers while "-." is 0.
  if (digits == 0) return 0.0f;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    // The exponent is gathered apart and joined only once it has a digit, so "2e+" reads as 2.
    size_t j = i + 1;
    std::string e = "e";
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) e += static_cast<char>(t[j++]);
    size_t ed = 0;
    while (j < t.size() && t[j] >= '0' && t[j] <= '9') e += static_cast<char>(t[j++]), ++ed;
    if (ed > 0) s += e;
  }
  double d = std::strtod(s.c_str(), nullptr);
  // Beyond float's range the narrowing is undefined, so round as the FPU would: up to the
  // midpoint between the largest float and 2^128 (a tie goes to even, which is infinity) the
  // result is the largest float; from there on it is infinity.
  constexpr double kOverflow = 0x1.ffffffp127;
  constexpr float kMax = std::numeric_limits<float>::max();
  if (d >= kOverflow) return std::numeric_limits<float>::infinity();
  if (d <= -kOverflow) return -std::numeric_limits<float>::infinity();
  if (d > kMax) return kMax;
  if (d < -kMax) return -kMax;
  return static_cast<float>(d);
}

int32_t TruncateToInt(double v) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

int32_t LargerInt(int32_t a, int32_t b) { return a > b ? a : b; }


// The two start-ups called here have their own RunOnce, and their results are dropped.
int InitLegacyStringModule() {
  static RunOnce once;
  return once([] {
    InitRamStreamModule();
    InitRandomModule();
  });
}

}  // namespace plat
