// The numbers callers pass: INT_MIN and INT_MAX, NaN and the infinities, frame indices and glyph codes
// far outside every table, sizes near 2^30 and 2^31. Each call gives a defined value or draws nothing
// harmful; the sanitizer build checks that nothing overflows or reads out of bounds on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "atlas/zel.h"
#include "atlas/zelimage.h"
#include "platform/d3d7/d3d7.h"
#include "platform/graphics/graphics.h"
#include "platform/graphics/image.h"
#include "platform/media/font.h"
#include "platform/runtime/array.h"
#include "platform/runtime/random.h"
#include "platform/runtime/text.h"
#include "platform/system/sdl_window.h"
#include "tests/support/display_fixture.h"

namespace {

using namespace plat;

// Feeds extreme and undefined numbers to the platform layer and checks what comes back or what
// reaches the screen. Value cases need no display, while drawing cases run on each available
// driver and display-size and font-size cases use the software one. Case lists are tables of named
// lambdas built when gtest sets up its tests, so a lambda may touch graphics only when it is run,
// after a display is open. Drawing cases share one lazily loaded Scene and the global draw state,
// so a case must undo whatever it changes on a Scene object, while closing and reopening the
// display must clear the rest.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Case {
  std::string name;
  std::function<void()> run;
};

// gtest prints a parameter through this operator; without it a failure would show the raw bytes of
// the struct instead of the case name.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

// gtest accepts only letters, digits and underscores in these names and wants them unique within a
// suite, which is why the tables spell out words such as "minus_1" rather than "-1".
std::string ParamName(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

// ---- values: no display needed ------------------------------------------------------------------------

bool IsPowerOfTwo(float f) {
  // frexp splits a number into a mantissa of magnitude 0.5 up to but not including 1 and an
  // exponent, so a positive power of two has mantissa exactly 0.5. For 1073741824 it gives 0.5 and
  // 31; zero gives 0 and a negative power gives -0.5, so both are rejected. Infinity and NaN are
  // ruled out first because their exponent is unspecified.
  int e = 0;
  return std::isfinite(f) && std::frexp(f, &e) == 0.5f;
}

std::vector<Case> ValueCases() {
  return {
      {"TextToInt_int_limits",
       [] {
         EXPECT_EQ(TextToInt(u"2147483647"), INT_MAX);
         // The magnitude 2147483648 does not fit an int, so a parser that built a positive int
         // first and negated it afterwards would overflow here.
         EXPECT_EQ(TextToInt(u"-2147483648"), INT_MIN);
         EXPECT_EQ(TextToInt(u"$7FFFFFFF"), INT_MAX);
         EXPECT_EQ(TextToInt(u"-$80000000"), INT_MIN);
       }},
      {"TextToInt_wraps_past_32_bits",
       [] {
         // Digits past 32 bits are kept modulo 2^32 and read as a signed value, not clamped:
         // 2147483648 is 0x80000000, hence INT_MIN, and 4294967296 is 2^32, hence 0.
         EXPECT_EQ(TextToInt(u"2147483648"), INT_MIN);
         EXPECT_EQ(TextToInt(u"-2147483649"), INT_MAX);
         EXPECT_EQ(TextToInt(u"4294967296"), 0);
         // 10^20 leaves 1661992960 modulo 2^32, so twenty nines, being one less, give 1661992959.
         EXPECT_EQ(TextToInt(u"99999999999999999999"), 1661992959);
         EXPECT_EQ(TextToInt(u"$FFFFFFFF"), -1);
         EXPECT_EQ(TextToInt(u"$100000000"), 0);
         // Forty binary ones keep their low 32 bits, all set, which is -1 as a signed int.
         EXPECT_EQ(TextToInt(u"%" + Text(40, u'1')), -1);
         EXPECT_EQ(TextToInt(Text(10000, u'9')), -1);  // 10^10000 is a multiple of 2^32
       }},
      {"TextToInt_signs_alone",
       [] {
         // A sign or a base prefix with no digit after it reads as 0, and so does a digit that
         // follows a character which cannot start a number.
         EXPECT_EQ(TextToInt(u"-"), 0);
         EXPECT_EQ(TextToInt(u"+"), 0);
         EXPECT_EQ(TextToInt(u"$"), 0);
         EXPECT_EQ(TextToInt(u"-%"), 0);
         EXPECT_EQ(TextToInt(Text(1, u'\xffff') + u"5"), 0);
       }},
      {"TextToFloat_float_limits",
       [] {
         EXPECT_EQ(TextToFloat(u"3.4028234663852886e38"), FLT_MAX);
         // Below the midpoint between FLT_MAX and the next power of two: rounds to FLT_MAX.
         EXPECT_EQ(TextToFloat(u"3.40282356e38"), FLT_MAX);
         EXPECT_EQ(TextToFloat(u"-3.40282356e38"), -FLT_MAX);
         EXPECT_EQ(TextToFloat(u"1e39"), kInf);
         EXPECT_EQ(TextToFloat(u"-1e39"), -kInf);
         // The exponent itself is too large for an int, so it has to be limited while it is read;
         // wrapping could turn it into a small or negative exponent and give a finite result.
         EXPECT_EQ(TextToFloat(u"1e999999999999999999"), kInf);
         EXPECT_EQ(TextToFloat(u"1" + Text(1000, u'0')), kInf);
       }},
      {"TextToFloat_tiny_values",
       [] {
         EXPECT_EQ(TextToFloat(u"1e-50"), 0.0f);
         // 1.4e-45 is nearest to the smallest subnormal float, 2^-149, so it must survive, whereas
         // 1e-50 lies far below half of that and rounds to zero.
         EXPECT_EQ(TextToFloat(u"1.4e-45"), std::numeric_limits<float>::denorm_min());
         EXPECT_EQ(TextToFloat(u"1e-999999999999999999"), 0.0f);
         // Negative zero compares equal to 0.0f, so only the sign bit can show that the minus was
         // kept.
         EXPECT_TRUE(std::signbit(TextToFloat(u"-0")));
         EXPECT_EQ(TextToFloat(u"0." + Text(1000, u'0') + u"1"), 0.0f);
       }},
      {"TextToFloat_no_number",
       [] {
         // The C library's strtof would read several of these as NaN, infinity or a hexadecimal
         // number ("0x10p3" would be 16 * 8 = 128). Here only plain decimal text counts, so each
         // one gives 0.
         for (const Text& t : {Text(u"nan"), Text(u"inf"), Text(u"-infinity"), Text(u"0x10p3"), Text(u"."),
                               Text(u"e5"), Text(u"-."), Text(1, u'\xffff')})
           EXPECT_EQ(TextToFloat(t), 0.0f) << TextToBytes(t);
       }},
      {"TruncateToInt_beyond_int",
       [] {
         // Converting NaN or an out-of-range double to int is undefined behaviour in C++, so the
         // limits must be tested before the cast: NaN gives 0 and everything beyond the range
         // clamps to the nearer end.
         EXPECT_EQ(TruncateToInt(std::nan("")), 0);
         EXPECT_EQ(TruncateToInt(HUGE_VAL), INT_MAX);
         EXPECT_EQ(TruncateToInt(-HUGE_VAL), INT_MIN);
         // The fraction is dropped before the range matters, so 2147483647.9 is still INT_MAX in
         // its own right, while 2147483648.0 reaches the same result by clamping.
         EXPECT_EQ(TruncateToInt(2147483647.9), INT_MAX);
         EXPECT_EQ(TruncateToInt(2147483648.0), INT_MAX);
         EXPECT_EQ(TruncateToInt(-2147483648.9), INT_MIN);
         EXPECT_EQ(TruncateToInt(-2147483649.0), INT_MIN);
         EXPECT_EQ(TruncateToInt(1e300), INT_MAX);
         EXPECT_EQ(TruncateToInt(-0.9), 0);
       }},
      {"IntToText_int_limits",
       [] {
         EXPECT_EQ(IntToText(INT_MIN), u"-2147483648");
         EXPECT_EQ(IntToText(INT_MAX), u"2147483647");
       }},
      {"TextRange_and_FindText_positions",
       [] {
         const Text t = u"a, b";
         // Bounds outside the text are cut to it, so the widest range returns the whole text.
         // Reversed ranges and ranges wholly before or after the text are empty.
         EXPECT_EQ(TextRange(t, INT_MIN, INT_MAX), t);
         EXPECT_EQ(TextRange(t, INT_MAX, INT_MIN), u"");
         EXPECT_EQ(TextRange(t, INT_MAX - 1, INT_MAX), u"");
         EXPECT_EQ(TextRange(t, INT_MIN, INT_MIN + 1), u"");
         // A start before the text searches from its beginning and finds the comma at 1. A start
         // past the end finds nothing, not even the empty text.
         EXPECT_EQ(FindText(t, u", ", INT_MIN), 1);
         EXPECT_EQ(FindText(t, u", ", INT_MAX), -1);
         EXPECT_EQ(FindText(t, u"", INT_MAX), -1);
       }},
      {"Pow2Size_every_int",
       [] {
         // Sizes of 1 or less, negative ones included, all give 1, so a caller can divide by the
         // result.
         for (int n : {INT_MIN, -1, 0, 1}) EXPECT_EQ(TZel::Pow2Size(n), 1.0f) << n;
         EXPECT_EQ(TZel::Pow2Size((1 << 30) - 1), 1073741824.0f);
         EXPECT_EQ(TZel::Pow2Size(1 << 30), 1073741824.0f);
         // Above 2^30 the next power of two is not an int; the result is still one, and not below n.
         for (int n : {(1 << 30) + 1, INT_MAX - 1, INT_MAX}) {
           const float p = TZel::Pow2Size(n);
           EXPECT_TRUE(IsPowerOfTwo(p)) << n << " gives " << p;
           // Compared as doubles because a float cannot hold these ints: 2^30 + 1 would round down
           // to 2^30 as a float, and a result of 2^30, which is too small, would then pass.
           EXPECT_GE(static_cast<double>(p), static_cast<double>(n));
         }
       }},
      {"MakeArray_and_ArrayRange_lengths",
       [] {
         // The pointers are compared, not the contents: a negative length yields the shared empty
         // array of that element type rather than null or a new object.
         EXPECT_EQ(MakeArray<int32_t>(INT_MIN).get(), IntArray::Empty());
         EXPECT_EQ(MakeArray<float>(-1).get(), FloatArray::Empty());
         Ref<IntArray> a = MakeArray<int32_t>(3);
         (*a)[0] = 7;
         (*a)[1] = 8;
         (*a)[2] = 9;
         EXPECT_EQ(ArrayRange(a, INT_MIN, INT_MAX)->Length(), 0);  // more elements than an int counts
         EXPECT_EQ(ArrayRange(a, INT_MAX, INT_MIN)->Length(), 0);
         // Positions outside the source are filled with zeros rather than cut off, unlike
         // TextRange. Indices -2 to 2 give 0, 0, 7, 8, 9, so the length stays 3 - (-2) = 5.
         Ref<IntArray> r = ArrayRange(a, -2, 3);
         ASSERT_EQ(r->Length(), 5);
         EXPECT_EQ(std::vector<int>(r->Data(), r->Data() + 5), (std::vector<int>{0, 0, 7, 8, 9}));
         Ref<IntArray> far = ArrayRange(a, INT_MAX - 2, INT_MAX);
         ASSERT_EQ(far->Length(), 2);
         // The bitwise OR is 0 only when both elements are 0, so one check covers the pair.
         EXPECT_EQ((*far)[0] | (*far)[1], 0);
         Ref<IntArray> low = ArrayRange(a, INT_MIN, INT_MIN + 2);
         ASSERT_EQ(low->Length(), 2);
         EXPECT_EQ((*low)[0] | (*low)[1], 0);
         EXPECT_EQ(a->At(INT_MIN), 0);
         EXPECT_EQ(a->At(INT_MAX), 0);
         EXPECT_FALSE(a->InRange(INT_MIN));
       }},
      {"RandomInt_whole_int_range",
       [] {
         // Starts from a known generator state, and the reset at the end keeps these draws from
         // shifting the sequence for whatever runs next in the process.
         ResetRandom();
         bool neg = false, pos = false;
         for (int i = 0; i < 2000; ++i) {
           // The span INT_MAX - INT_MIN does not fit an int, so this catches a signed subtraction
           // in the range computation. Seeing both signs shows that the range has not collapsed to
           // one half.
           const int v = RandomInt(INT_MIN, INT_MAX);
           neg = neg || v < 0;
           pos = pos || v > 0;
           const int w = RandomInt(INT_MAX, INT_MIN);
           (void)w;
         }
         EXPECT_TRUE(neg && pos);
         EXPECT_EQ(RandomInt(INT_MAX, INT_MAX), INT_MAX);
         EXPECT_EQ(RandomInt(INT_MIN, INT_MIN), INT_MIN);
         for (int i = 0; i < 100; ++i) {
           const int v = RandomInt(INT_MAX - 1, INT_MAX);
           EXPECT_TRUE(v == INT_MAX - 1 || v == INT_MAX);
           // Bounds given in reverse order still mean the same inclusive pair of values.
           const int u = RandomInt(INT_MIN + 1, INT_MIN);
           EXPECT_TRUE(u == INT_MIN || u == INT_MIN + 1);
         }
         ResetRandom();
       }},
      {"RandomReal_infinite_and_NaN_ranges",
       [] {
         ResetRandom();
         const double inf = HUGE_VAL;
         for (int i = 0; i < 100; ++i) {
           // The width of this range overflows to infinity even though both ends are finite, so
           // scaling a fraction by high minus low would leave the range.
           const double a = RandomReal(-DBL_MAX, DBL_MAX);
           EXPECT_TRUE(a >= -DBL_MAX && a < DBL_MAX);
           const double b = RandomReal(-inf, inf);
           EXPECT_FALSE(std::isnan(b));
           // The upper end is exclusive even when it is infinite, so positive infinity must never
           // be returned; negative infinity is allowed as the inclusive lower end.
           EXPECT_TRUE(b >= -inf && b < inf);
           const double c = RandomReal(0.0, inf);
           EXPECT_TRUE(c >= 0.0 && c < inf);
         }
         EXPECT_EQ(RandomReal(5.0, 5.0), 5.0);
         EXPECT_EQ(RandomReal(0.0, std::nan("")), 0.0);
         ResetRandom();
       }},
      {"FitDisplay_extreme_sizes",
       [] {
         // Each row is content width and height, then display width and height. They cover a
         // product too large for 32 bits, opposite extreme aspect ratios that would shrink one
         // side to 0, and a negative content width.
         for (auto [w, h, dw, dh] : std::vector<std::array<int, 4>>{{INT_MAX, INT_MAX, 800, 600},
                                                                    {1, INT_MAX, INT_MAX, 1},
                                                                    {INT_MAX, 1, 1, INT_MAX},
                                                                    {INT_MIN, 5, 800, 600}}) {
           const FitRect r = FitDisplay(w, h, dw, dh);
           EXPECT_GE(r.x, 0);
           EXPECT_GE(r.y, 0);
           EXPECT_GE(r.w, 1);
           EXPECT_GE(r.h, 1);
           // Added in 64 bits so the check itself cannot overflow when the display side is
           // INT_MAX.
           EXPECT_LE(int64_t{r.x} + r.w, int64_t{dw});
           EXPECT_LE(int64_t{r.y} + r.h, int64_t{dh});
         }
       }},
  };
}

class Values : public ::testing::TestWithParam<Case> {};
TEST_P(Values, AreDefined) { GetParam().run(); }
INSTANTIATE_TEST_SUITE_P(Numbers, Values, ::testing::ValuesIn(ValueCases()), ParamName);

// ---- drawing: both drivers, the embedded atlas and font -----------------------------------------------

struct Scene {
  // These references live in a function-level static, so they outlast each test's display and are
  // used again on the next one.
  Ref<TZel> atlas;
  Ref<TZelImage> font;  // the atlas's "font" group
  Ref<TImage> picture;  // 16 x 16 white
  Ref<TImageFont> ttf;
};

// Loaded once the display is open, so every image frame belongs to it.
Scene& TheScene() {
  // The atlas doubles as the "already loaded" mark. The incbin URLs need RegisterEmbeddedAssets to
  // have run, which the Drawing fixture does before it opens the display.
  static Scene s;
  if (!s.atlas) {
    s.atlas = TZel::Load(u"incbin::zelone.zel", -1);
    s.font = TZelImage::Create(s.atlas, u"font");
    s.picture = CreateImageFromPixmap(testsupport::SolidPixmap(16, 16, {255, 255, 255, 255}), 0);
    s.ttf = LoadImageFontFromUrl(u"incbin::consolab.ttf", 15, kFontSmoothed);
  }
  return s;
}

// Draws a little of everything at (x, y) with whatever state the case set.
void DrawEverything(float x, float y) {
  Scene& s = TheScene();
  DrawImage(s.picture, x, y, 0);
  DrawImageInRect(s.picture, x, y, 30.0f, 5.0f, 0);
  s.atlas->DrawFrame(x, y, 0, 0.0f, 0.0f);
  s.font->DrawText(u"test ~", x, y, 0.0f, 0);
  s.font->Draw(x, y, 3);
  // The font is set for one call and then cleared, so the last DrawTextAt runs with no font set
  // and no font leaks into later draws.
  SetDrawFont(s.ttf);
  DrawTextAt(u"test ~", x, y);
  SetDrawFont(nullptr);
  DrawTextAt(u"test", x, y);
}

// Counts every pixel that is not pure black, so it means "something was drawn" only on a screen
// cleared to black.
int Lit() { return testsupport::ReadBack().CountAll(testsupport::NotRgb(0, 0, 0)); }

// The flag works one way: true demands a black screen, while false makes no claim about the pixels
// and leaves only crashes, sanitizer reports and the follow-up draw to fail the test.
struct DrawCase {
  std::string name;
  std::function<void()> run;
  bool drawsNothing;  // nothing may reach the screen (the case drew only off-screen or nothing)
};

std::ostream& operator<<(std::ostream& os, const DrawCase& c) { return os << c.name; }

std::vector<DrawCase> DrawCases() {
  std::vector<DrawCase> c;
  // The captures are written x = x because a structured binding cannot be captured by plain name
  // before C++20. They copy the values, which matters since the table is gone by the time the
  // lambda runs.
  for (auto [name, x, y] : std::vector<std::tuple<std::string, float, float>>{
           {"far_right", 1e30f, 300.0f},
           {"far_left", -1e30f, 300.0f},
           {"far_up", 400.0f, -1e30f},
           {"far_down", 400.0f, 1e30f},
           {"far_corner", 1e30f, 1e30f},
           {"beyond_int", 3e9f, -3e9f},
           {"infinite", kInf, -kInf}})
    c.push_back({"position_" + name, [x = x, y = y] { DrawEverything(x, y); }, true});
  c.push_back({"position_NaN", [] { DrawEverything(kNaN, 300.0f); }, false});
  c.push_back({"rect_sizes_extreme",
               [] {
                 Scene& s = TheScene();
                 // Crosses six widths with four heights, 24 draws, so that NaN or infinity on one
                 // axis also meets ordinary, negative and huge values on the other.
                 for (float w : {1e30f, -1e30f, kNaN, kInf, 0.0f, -kInf})
                   for (float h : {1e30f, 5.0f, kNaN, -kInf}) DrawImageInRect(s.picture, 400.0f, 300.0f, w, h, 0);
               },
               false});
  for (auto [name, a] : std::vector<std::pair<std::string, float>>{
           {"NaN", kNaN}, {"inf", kInf}, {"minus_inf", -kInf}, {"1e30", 1e30f}, {"minus_1", -1.0f}})
    c.push_back({"alpha_" + name,
                 [a = a] {
                   SetBlendMode(kBlendAlpha);
                   SetDrawAlpha(a);
                   DrawEverything(100.0f, 100.0f);
                 },
                 false});
  for (auto [name, sx, sy] : std::vector<std::tuple<std::string, float, float>>{{"inf", kInf, kInf},
                                                                                {"minus_inf", -kInf, 1.0f},
                                                                                {"NaN", kNaN, 1.0f},
                                                                                {"huge_and_tiny", 1e30f, 1e-30f},
                                                                                {"zero", 0.0f, 0.0f}})
    c.push_back({"scale_" + name, [sx = sx, sy = sy] {
                   SetDrawScale(sx, sy);
                   DrawEverything(400.0f, 300.0f);
                 },
                 false});
  for (auto [name, r] : std::vector<std::pair<std::string, float>>{
           {"NaN", kNaN}, {"inf", kInf}, {"minus_inf", -kInf}, {"1e30", 1e30f}, {"int_max", 2147483647.0f}})
    c.push_back({"rotation_" + name, [r = r] {
                   SetDrawRotation(r);
                   DrawEverything(400.0f, 300.0f);
                   // Repeats the draw with NaN and infinite scales combined with the same
                   // rotation, since these meet only when the transform is multiplied out.
                   SetDrawTransform(r, kNaN, kInf);
                   DrawEverything(400.0f, 300.0f);
                 },
                 false});
  c.push_back({"origin_and_handles_extreme",
               [] {
                 SetDrawOrigin(1e30f, kNaN);
                 DrawEverything(0.0f, 0.0f);
                 // Back to zero so that the next draw is affected by the handle alone.
                 SetDrawOrigin(0.0f, 0.0f);
                 SetDrawHandle(kNaN, kInf);
                 DrawEverything(400.0f, 300.0f);
                 SetDrawHandle(0.0f, 0.0f);
                 SetImageDrawHandle(TheScene().picture, 1e30f, -1e30f);
                 DrawImage(TheScene().picture, 400.0f, 300.0f, 0);
                 // The picture belongs to the shared Scene, so its handle would outlive this
                 // display. Left at 1e30, it would push the plain draw that ends the test off the
                 // screen, and every later case too.
                 SetImageDrawHandle(TheScene().picture, 0.0f, 0.0f);
                 TheScene().atlas->DrawFrame(400.0f, 300.0f, 5, kNaN, 1e30f);
               },
               false});
  c.push_back({"colours_beyond_bytes",
               [] {
                 SetClearColor(INT_MIN, -1, INT_MAX);
                 ClearScreen();
                 // Black is restored and cleared again so that the drawing below starts on the
                 // usual background.
                 SetClearColor(0, 0, 0);
                 ClearScreen();
                 SetDrawColor(INT_MIN, INT_MAX, 256);
                 DrawEverything(100.0f, 100.0f);
               },
               false});
  for (auto [name, mode] : std::vector<std::pair<std::string, int>>{
           {"int_min", INT_MIN}, {"minus_1", -1}, {"0", 0}, {"2", 2}, {"4", 4}, {"int_max", INT_MAX}})
    c.push_back({"blend_" + name,
                 [mode = mode] {
                   SetBlendMode(mode);
                   DrawEverything(100.0f, 100.0f);
                 },
                 false});
  // Only the first viewport overlaps the display, so only it may light pixels; the others are
  // empty or lie wholly outside. With all four values at INT_MAX, x plus width no longer fits an
  // int, and {-100, -100, 50, 50} ends at -50, before the first pixel.
  for (auto [name, v] : std::vector<std::pair<std::string, std::array<int, 4>>>{
           {"whole_int_range", {INT_MIN, INT_MIN, INT_MAX, INT_MAX}},
           {"all_int_max", {INT_MAX, INT_MAX, INT_MAX, INT_MAX}},
           {"negative_size", {0, 0, -5, -5}},
           {"min_size", {0, 0, INT_MIN, INT_MIN}},
           {"left_of_display", {-100, -100, 50, 50}},
           {"right_of_display", {900, 700, INT_MAX, INT_MAX}}})
    c.push_back({"viewport_" + name,
                 [v = v] {
                   SetDrawViewport(v[0], v[1], v[2], v[3]);
                   DrawEverything(400.0f, 300.0f);
                   DrawEverything(0.0f, 0.0f);
                 },
                 name != "whole_int_range"});
  c.push_back({"line_width_NaN", [] {
                 SetDrawLineWidth(kNaN);
                 // NaN is stored as given rather than replaced, and isnan is needed because NaN is
                 // not equal even to itself.
                 EXPECT_TRUE(std::isnan(GetDrawLineWidth()));
               },
               true});
  c.push_back({"atlas_frame_indices_outside",
               [] {
                 // 99 is the lowest non-negative index expected to draw nothing, and the font
                 // group's case below uses 95 the same way, so adding frames to the embedded atlas
                 // means revisiting both numbers.
                 for (int k : {INT_MIN, -1, 99, 100, INT_MAX}) TheScene().atlas->DrawFrame(400.0f, 300.0f, k, 0.0f, 0.0f);
               },
               true});
  c.push_back({"view_frame_numbers_outside",
               [] {
                 for (int f : {INT_MIN, -1, 95, INT_MAX}) TheScene().font->Draw(400.0f, 300.0f, f);
               },
               true});
  c.push_back({"glyph_codes_without_glyphs",
               [] {
                 // The NUL is added as a counted character because a literal beginning with NUL,
                 // read through a pointer, would end at once and leave the text empty.
                 const Text codes = Text(1, u'\0') + u"\x01\x1f\x7f\x80\xff\xd800\xdfff\xffff";
                 TheScene().font->DrawText(codes, 400.0f, 300.0f, 0.0f, 0);
                 TheScene().font->DrawText(codes, 400.0f, 300.0f, 0.0f, 1);
                 EXPECT_EQ(TheScene().font->TextWidth(codes, 0.0f, 0), 0);
                 // The width stays 0 even with a huge extra advance, so the extra is added only
                 // for characters that have a glyph.
                 EXPECT_EQ(TheScene().font->TextWidth(codes, 1e30f, 1), 0);
               },
               true});
  c.push_back({"extra_advance_extreme",
               [] {
                 for (float e : {kNaN, kInf, -kInf, 1e30f, -1e30f}) {
                   TheScene().font->DrawText(u"test~", 10.0f, 300.0f, e, 0);
                   // The width is not compared with anything; the call only has to convert a NaN
                   // or infinite sum to int without undefined behaviour. The check after the loop
                   // fixes one result: two glyphs with 1e30 extra clamp to INT_MAX.
                   const int w = TheScene().font->TextWidth(u"test~\ntest", e, 0);
                   (void)w;
                 }
                 EXPECT_EQ(TheScene().font->TextWidth(u"tt", 1e30f, 0), INT_MAX);
               },
               false});
  c.push_back({"image_font_codes_without_glyphs",
               [] {
                 SetDrawFont(TheScene().ttf);
                 DrawTextAt(Text(1, u'\0') + u"\x01\x1f\xd800\xffff", 400.0f, 300.0f);
                 SetDrawFont(nullptr);
               },
               false});
  return c;
}

class Drawing : public ::testing::TestWithParam<std::tuple<std::string, DrawCase>> {
 protected:
  void SetUp() override {
    testsupport::RegisterEmbeddedAssets();
    const std::string driver = std::get<0>(GetParam());
    // A skip here still runs TearDown, so CloseGraphicsMode is also called with no display open.
    if (!testsupport::DriverByName(driver)) GTEST_SKIP() << driver << " is not available";
    ASSERT_TRUE(testsupport::OpenDisplayOn(driver));
    // Each display starts afresh: the scene's frames are made anew for it.
    ClearScreen();
  }
  void TearDown() override { CloseGraphicsMode(); }
};

TEST_P(Drawing, StaysHarmless) {
  const DrawCase& c = std::get<1>(GetParam());
  c.run();
  // Counted before the buffers are flipped and the display is closed, while the case's own drawing
  // can still be read back.
  if (c.drawsNothing) {
    EXPECT_EQ(Lit(), 0) << "something reached the screen";
  }
  FlipBuffers(0);
  // The state the case left does not stop a plain draw afterwards.
  CloseGraphicsMode();
  ASSERT_TRUE(testsupport::OpenDisplayOn(std::get<0>(GetParam())));
  ClearScreen();
  SetBlendMode(kBlendAlpha);
  DrawImage(TheScene().picture, 10.0f, 10.0f, 0);
  // The white 16 x 16 picture must light exactly 256 pixels on the new display. A leftover scale,
  // rotation, viewport, handle or alpha would change that count.
  EXPECT_EQ(Lit(), 16 * 16);
}

// Combine pairs every driver with every case, so a new entry in DrawCases runs once per driver,
// and the driver name in front keeps the test names unique.
INSTANTIATE_TEST_SUITE_P(Numbers, Drawing,
                         ::testing::Combine(testsupport::AllDrivers(), ::testing::ValuesIn(DrawCases())),
                         [](const auto& info) {
                           return std::get<0>(info.param) + "_" + std::get<1>(info.param).name;
                         });

// ---- displays of every size on the software driver ------------------------------------------------------

struct ModeCase {
  std::string name;
  // Same order as the parameters of OpenGraphicsMode. The rows named full_screen are the ones with
  // a depth other than 0.
  int width, height, depth, rate, flags;
};

std::ostream& operator<<(std::ostream& os, const ModeCase& c) { return os << c.name; }

class DisplaySizes : public ::testing::TestWithParam<ModeCase> {
 protected:
  void SetUp() override {
    testsupport::RegisterEmbeddedAssets();
    if (!GetD3D7Driver2D()) GTEST_SKIP() << "no software driver";
    SelectGraphicsDriver(GetD3D7Driver2D(), 2);
  }
  void TearDown() override { CloseGraphicsMode(); }
};

// Absent, or a display of exactly the size asked for that draws.
TEST_P(DisplaySizes, GiveAbsentOrADisplay) {
  const ModeCase& m = GetParam();
  Ref<TGraphics> g = OpenGraphicsMode(m.width, m.height, m.depth, m.rate, m.flags);
  // Refusing a size is a valid outcome, but it must leave no half-open state: no current graphics,
  // a width of 0, and a draw without a display that does no harm.
  if (!g) {
    EXPECT_FALSE(CurrentGraphics());
    EXPECT_EQ(CurrentGraphicsWidth(), 0);
    DrawImage(CreateImageFromPixmap(testsupport::SolidPixmap(4, 4, {255, 255, 255, 255}), 0), 0.0f, 0.0f, 0);
    return;
  }
  EXPECT_EQ(CurrentGraphicsWidth(), m.width);
  EXPECT_EQ(CurrentGraphicsHeight(), m.height);
  Ref<TImage> img = CreateImageFromPixmap(testsupport::SolidPixmap(4, 4, {255, 255, 255, 255}), 0);
  ClearScreen();
  DrawImage(img, 0.0f, 0.0f, 0);
  testsupport::Pixels px = testsupport::ReadBack();
  EXPECT_EQ(px.width, m.width);
  EXPECT_EQ(px.height, m.height);
  // The 4 x 4 picture is clipped to the display, so a 1 x 1 mode lights one pixel and 320 x 200
  // lights 16.
  EXPECT_EQ(px.CountAll(testsupport::NotRgb(0, 0, 0)), std::min(m.width, 4) * std::min(m.height, 4));
  FlipBuffers(0);
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, DisplaySizes,
    ::testing::Values(ModeCase{"zero_width", 0, 600, 0, 60, 0}, ModeCase{"zero_height", 800, 0, 0, 60, 0},
                      ModeCase{"negative", -1, -1, 0, 60, 0}, ModeCase{"int_min", INT_MIN, INT_MIN, 0, 60, 0},
                      ModeCase{"int_max", INT_MAX, INT_MAX, 0, 60, 0}, ModeCase{"int_max_wide", INT_MAX, 1, 0, 60, 0},
                      ModeCase{"int_max_tall", 1, INT_MAX, 0, 60, 0}, ModeCase{"2e30_wide", 1 << 30, 2, 0, 60, 0},
                      ModeCase{"just_over_16384", 16385, 8, 0, 60, 0}, ModeCase{"one_pixel", 1, 1, 0, 60, 0},
                      ModeCase{"full_screen_int_max", INT_MAX, INT_MAX, 32, 60, 0},
                      ModeCase{"full_screen_2e30_wide", 1 << 30, 2, 32, 60, 0},
                      ModeCase{"full_screen_odd_depth", 640, 480, INT_MIN, 60, 0},
                      ModeCase{"full_screen_depth_int_max", 640, 480, INT_MAX, INT_MAX, 0},
                      ModeCase{"rate_and_flags_extreme", 320, 200, 0, INT_MIN, -1},
                      ModeCase{"flags_int_min", 320, 200, 0, 0, INT_MIN}),
    [](const auto& info) { return info.param.name; });

// ---- image font pixel sizes -----------------------------------------------------------------------------

class FontSizes : public ::testing::TestWithParam<int> {
 protected:
  // Closes the display here because the test opens it only after the font has loaded; it also runs
  // when the test returns early and never opened one.
  void TearDown() override { CloseGraphicsMode(); }
};

// Sizes of 0 or less give no font; any other gives absent or a font that draws every glyph it has on
// the software driver, whose surfaces are at most 4096 pixels a side.
TEST_P(FontSizes, GiveAbsentOrAFontThatDraws) {
  testsupport::RegisterEmbeddedAssets();
  const int size = GetParam();
  Ref<TImageFont> f = LoadImageFontFromUrl(u"incbin::consolab.ttf", size, kFontSmoothed);
  if (size <= 0) {
    EXPECT_FALSE(f);
    return;
  }
  // Absent is accepted for any positive size, since a huge one such as INT_MAX may not be possible
  // to rasterize.
  if (!f) return;
  EXPECT_GE(f->lineHeight, 0);
  Text line;
  int widest = 0, tallest = 0;
  for (int code = 32; code < 256; ++code) {
    line += static_cast<char16_t>(code);
    // Codes without an image are skipped for measuring but stay in the line, so drawing meets
    // missing glyphs as well.
    if (const Ref<TImage>& img = f->glyphs[code].image) {
      EXPECT_GT(img->width, 0);
      widest = std::max(widest, img->width);
      tallest = std::max(tallest, img->height);
    }
  }
  EXPECT_LE(widest, 4096);
  EXPECT_LE(tallest, 4096);
  // The display can be tiny because the point is to draw from glyph images of any size, not to see
  // them; an ASSERT stops the test if there is nothing to draw on.
  ASSERT_TRUE(testsupport::OpenDisplayOn("sw", 64, 32));
  SetDrawFont(f);
  DrawTextAt(line, 0.0f, 0.0f);
  SetDrawFont(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Numbers, FontSizes, ::testing::Values(INT_MIN, -1, 0, 1, 2, 255, INT_MAX),
                         [](const auto& info) {
                           const int v = info.param;
                           // INT_MIN must be tested first, since the next branch negates v and
                           // -INT_MIN overflows. For -1 that branch gives "minus_1".
                           return v == INT_MIN ? std::string("int_min")
                                  : v < 0      ? "minus_" + std::to_string(-v)
                                  : v == INT_MAX ? std::string("int_max")
                                                 : std::to_string(v);
                         });

}  // namespace
