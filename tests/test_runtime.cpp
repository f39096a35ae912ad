// The platform runtime that the atlas loader stands on: text and number conversion, arrays,
// containers, reference counting, the allocator count, line reading and embedded files.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "platform/runtime/array.h"
#include "platform/runtime/containers.h"
#include "platform/runtime/memory.h"
#include "platform/runtime/object.h"
#include "platform/runtime/stream.h"
#include "platform/runtime/text.h"

using namespace plat;

namespace {

// Lets a test build texts from byte literals that hold zero bytes and bytes above 127.
Text T(std::string_view bytes) { return TextFromBytes(bytes); }

// Makes failure messages readable. Printable ASCII stays as it is, and every other unit becomes a
// hexadecimal escape, so a zero unit shows as \x00 and a blank difference between two texts can be
// seen.
std::string Show(const Text& t) {
  std::string s;
  for (char16_t c : t) {
    if (c >= 32 && c < 127) {
      s += static_cast<char>(c);
    } else {
      // Sixteen bytes are plenty: the widest unit, 0xFFFF, gives six characters and the
      // terminator.
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(c));
      s += buf;
    }
  }
  return s;
}

// Keeps the compiler from dropping an allocation whose result is otherwise unused.
void Escape(void* p) { asm volatile("" : : "g"(p) : "memory"); }

// ---------------------------------------------------------------- numbers

struct IntCase {
  const char* text;
  int32_t value;
};

// The order of the parts is fixed: blanks, one sign, one base mark, digits. So "-$10" is minus
// sixteen, while "- 5" and "--5" have no digit where one must follow and give 0. Text after the
// digits is ignored, and no digits at all also gives 0, so a caller cannot tell "abc" from "0" by
// the result.
TEST(TextToInt, ReadsBlanksSignBasesAndStopsAtTheFirstNonDigit) {
  const IntCase cases[] = {
      {"8", 8},
      {" 12", 12},
      {"\t\v\f 7", 7},
      {"-3", -3},
      {"+4", 4},
      {"$1F", 31},
      {"$1f", 31},
      {"-$10", -16},
      {"%101", 5},
      {"-%11", -3},
      {"8.5", 8},
      {"0x10", 0},
      {"- 5", 0},
      {"--5", 0},
      {"", 0},
      {"   ", 0},
      {"-", 0},
      {"+", 0},
      {"$", 0},
      {"%", 0},
      {"%2", 0},
      {"$g", 0},
      {"abc", 0},
      {"12abc", 12},
      {"99 frames", 99},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", std::numeric_limits<int32_t>::min()},
      // The 32-bit accumulator wraps.
      {"2147483648", std::numeric_limits<int32_t>::min()},
      {"4294967297", 1},
      {"$FFFFFFFF", -1},
      {"$100000005", 5},
  };
  for (const IntCase& c : cases) EXPECT_EQ(TextToInt(T(c.text)), c.value) << '"' << c.text << '"';
}

// The third unit is 0x0131, whose low byte is 0x31, the digit 1. A reader that narrowed units to
// bytes before testing them would return 121 here.
TEST(TextToInt, UnitsAboveAByteAreNoDigits) {
  Text t = u"12";
  t.push_back(char16_t{0x0031 + 0x0100});  // not "1"
  EXPECT_EQ(TextToInt(t), 12);
}

struct FloatCase {
  const char* text;
  float value;
};

// An exponent counts only when digits follow it, so "1e" and "1e+" read as plain 1. A number may
// lack digits on one side of the point but not on both: "5." and ".25" are read, "." gives 0.
TEST(TextToFloat, ReadsTheDecimalGrammarOnly) {
  const float inf = std::numeric_limits<float>::infinity();
  const FloatCase cases[] = {
      {"48", 48.0f},
      {" 0.5", 0.5f},
      {"\t-2.5", -2.5f},
      {"1e2", 100.0f},
      {"2E-1", 0.2f},
      {"+.5e1", 5.0f},
      {"3px", 3.0f},
      {"5.", 5.0f},
      {".25", 0.25f},
      {"8.9", 8.9f},
      {"1e", 1.0f},
      {"1e+", 1.0f},
      {"1.5e2x", 150.0f},
      {"", 0.0f},
      {".", 0.0f},
      {"-", 0.0f},
      {"e5", 0.0f},
      // No hexadecimal, infinity or NaN words: what is left is the decimal prefix, or nothing.
      {"inf", 0.0f},
      {"-infinity", 0.0f},
      {"nan", 0.0f},
      {"0x1p3", 0.0f},
      {"1e400", inf},
      {"-1e400", -inf},
      {"1e-400", 0.0f},
  };
  // The comparison is exact, with no tolerance, so 8.9 must come out as the very float that the
  // compiler makes of 8.9f. It does treat 0 and -0 as equal, so these rows say nothing about the
  // sign of a zero.
  for (const FloatCase& c : cases) EXPECT_EQ(TextToFloat(T(c.text)), c.value) << '"' << c.text << '"';
}

// Only the sign bit can show this, because -0.0f == 0.0f is true.
TEST(TextToFloat, KeepsTheSignOfZero) { EXPECT_TRUE(std::signbit(TextToFloat(u"-0"))); }

// Read as the correctly rounded double, then narrowed: the narrowing rounds once more.
TEST(TextToFloat, NarrowsTheRoundedDouble) {
  // 1 + 2^-24 + 2^-60: the double is 1 + 2^-24, a tie between two floats, which goes to even.
  EXPECT_EQ(TextToFloat(u"1.0000000596046447762"), 1.0f);
  // A double above the tie rounds up.
  EXPECT_EQ(TextToFloat(u"1.000000059604645"), std::nextafter(1.0f, 2.0f));
  // A plain value away from any tie: rounding twice ends at the same float as rounding once.
  EXPECT_EQ(TextToFloat(u"0.1"), 0.1f);
  // Above the largest float but below the midpoint to 2^128: rounds down to the largest float.
  EXPECT_EQ(TextToFloat(u"3.4028235e38"), std::numeric_limits<float>::max());
  // The largest float is about 3.40282347e38 and the midpoint to 2^128 about 3.40282357e38. This
  // value lies between the two, so it still rounds down.
  EXPECT_EQ(TextToFloat(u"3.40282356e38"), std::numeric_limits<float>::max());
  EXPECT_EQ(TextToFloat(u"-3.40282356e38"), -std::numeric_limits<float>::max());
  // Just past the midpoint of about 3.40282357e38, so the narrowing rounds up and overflows to
  // infinity.
  EXPECT_EQ(TextToFloat(u"3.40282358e38"), std::numeric_limits<float>::infinity());
  // Exactly that midpoint, 2^128 - 2^103, ties to even: infinity.
  EXPECT_EQ(TextToFloat(u"340282356779733661637539395458142568448"), std::numeric_limits<float>::infinity());
  // Tiny values go to a subnormal float.
  EXPECT_EQ(TextToFloat(u"1e-45"), std::numeric_limits<float>::denorm_min());
}

// A plain C++ cast of NaN, or of a value whose whole part does not fit, is undefined behaviour, so
// these results have to be made on purpose: NaN gives 0 and values out of range stop at the nearer
// limit.
TEST(TruncateToInt, TruncatesTowardZeroAndSaturates) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The rows near the limits test the edge itself: 2147483647.5 and -2147483648.9 still fit once
  // their fraction is cut, whereas 1e20 and the infinities have to be clamped.
  const struct {
    double v;
    int32_t want;
  } cases[] = {
      {8.9, 8},
      {-3.7, -3},
      {-0.5, 0},
      {0.0, 0},
      {2147483646.9, 2147483646},
      {2147483647.5, 2147483647},
      {-2147483648.9, std::numeric_limits<int32_t>::min()},
      {1e20, std::numeric_limits<int32_t>::max()},
      {-1e20, std::numeric_limits<int32_t>::min()},
      {inf, std::numeric_limits<int32_t>::max()},
      {-inf, std::numeric_limits<int32_t>::min()},
      {nan, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(TruncateToInt(c.v), c.want) << c.v;
}

// The smallest int32_t has no positive counterpart, so a conversion that negates first and then
// writes digits would overflow on the last row.
TEST(IntToText, WritesDecimal) {
  EXPECT_EQ(IntToText(0), u"0");
  EXPECT_EQ(IntToText(-42), u"-42");
  EXPECT_EQ(IntToText(std::numeric_limits<int32_t>::min()), u"-2147483648");
}

// ---------------------------------------------------------------- texts

TEST(TextStartsWith, ComparesUnitByUnit) {
  // "#frames:" fails because it ends before the blank that closes the prefix. Case counts and
  // leading blanks are not skipped. An empty prefix matches every text here, the empty one
  // included.
  const struct {
    const char16_t* t;
    const char16_t* prefix;
    int want;
  } cases[] = {
      {u"#frames: 99", u"#frames: ", 1}, {u"#frames: ", u"#frames: ", 1}, {u"#frames:", u"#frames: ", 0},
      {u"#Frames: 99", u"#frames: ", 0}, {u" #frames: 9", u"#frames: ", 0}, {u"#", u"#", 1},
      {u"", u"#", 0},                    {u"", u"", 1},                     {u"abc", u"", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(TextStartsWith(c.t, c.prefix), c.want) << Show(c.t) << " / " << Show(c.prefix);
}

// The result counts from the beginning of the text, not from the start argument: in "a, b, c" a
// search from 2 gives 4. A negative start acts as 0, and -1 means not found. An empty separator is
// found at the start itself as long as that is not past the end, so 3 gives 3 in "abc" but 4 gives
// -1.
TEST(FindText, FindsTheLeftmostOccurrenceAtOrAfterStart) {
  const struct {
    const char16_t* t;
    const char16_t* sep;
    int start;
    int want;
  } cases[] = {
      {u"a, b, c", u", ", 0, 1},
      {u"a, b, c", u", ", 2, 4},
      {u"a, b, c", u", ", 5, -1},
      {u"a,b", u", ", 0, -1},
      {u"ab", u"abc", 0, -1},
      {u"abc", u"c", -5, 2},
      {u"abc", u"", 0, 0},
      {u"abc", u"", 3, 3},
      {u"abc", u"", 4, -1},
      {u"", u"", 0, 0},
      {u"", u"a", 0, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FindText(c.t, c.sep, c.start), c.want) << Show(c.t) << " / " << Show(c.sep) << " @" << c.start;
}

// The end is not included: 1..3 takes units 1 and 2, "el". Bounds outside the text are pulled in
// to it, so -2..2 gives two units and not four, and a reversed range gives the empty text.
// ArrayRange differs here, as it pads.
TEST(TextRange, CutsHalfOpenRangesAndClamps) {
  const Text hello = u"hello";
  const struct {
    int start, end;
    const char16_t* want;
  } cases[] = {
      {1, 3, u"el"}, {0, 5, u"hello"}, {3, 3, u""}, {4, 2, u""}, {-2, 2, u"he"}, {3, 99, u"lo"}, {10, 12, u""},
  };
  for (const auto& c : cases) EXPECT_EQ(TextRange(hello, c.start, c.end), c.want) << c.start << ".." << c.end;
}

TEST(JoinText, Concatenates) {
  EXPECT_EQ(JoinText(u"incbin::zelone", u".png"), u"incbin::zelone.png");
  EXPECT_EQ(JoinText(u"", u""), u"");
}

// Bytes are not decoded: the three bytes EF BB BF, which UTF-8 would read as a single character,
// stay three units. That is what makes the way back through TextToBytes lossless.
TEST(TextFromBytes, MapsEachByteToOneUnit) {
  // The length is passed explicitly because the literal holds a zero byte, at which a view built
  // from the pointer alone would end.
  const Text t = T(std::string_view("\xEF\xBB\xBF\0a", 5));
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[0], 0xEF);
  EXPECT_EQ(t[2], 0xBF);
  EXPECT_EQ(t[3], 0);
  EXPECT_EQ(TextToBytes(t), std::string("\xEF\xBB\xBF\0a", 5));
}

// ---------------------------------------------------------------- objects and counting

// Counts its live instances, so a test sees exactly when one dies.
class Counted : public Object {
 public:
  Counted() { ++alive; }
  ~Counted() override { --alive; }
  // One count serves Counted and the classes below it, since a Derived runs this constructor and
  // destructor too. Tests that use it assert zero first, so an object left over from an earlier
  // test is noticed there and does not distort the numbers.
  static inline int alive = 0;
};

// Adds nothing but a second level of inheritance, which the cast tests need to tell an exact match
// from a base match.
class Derived : public Counted {};

// Follows a single object through copy, move, release and overwrite, checking the reference count
// and the number of live instances along the way.
TEST(Ref, ObjectDiesExactlyWhenTheLastRefGoes) {
  ASSERT_EQ(Counted::alive, 0);
  {
    Ref<Counted> a = MakeInstance<Counted>();
    EXPECT_EQ(a->RefCount(), 1);
    Ref<Counted> b = a;
    EXPECT_EQ(a->RefCount(), 2);
    // A move hands over b's reference without adding one: the count stays 2, now held by a and c,
    // and b is left empty.
    Ref<Counted> c = std::move(b);
    EXPECT_FALSE(b);
    EXPECT_EQ(a->RefCount(), 2);
    // The count falls from 2 to 1, so the object survives on c alone.
    a = nullptr;
    EXPECT_EQ(Counted::alive, 1);
    // The count is 1 here, so an assignment that released the old object before taking the new one
    // would destroy the very object it is about to keep.
    c = c;  // self-assignment keeps it
    EXPECT_EQ(Counted::alive, 1);
    EXPECT_EQ(c->RefCount(), 1);
    // The new instance exists before the old one is let go, so two are alive for a moment and one
    // remains after the statement.
    c = MakeInstance<Counted>();  // overwriting releases the old one
    EXPECT_EQ(Counted::alive, 1);
  }
  EXPECT_EQ(Counted::alive, 0);
}

// The object's own class decides, not the type of the handle: both handles are Ref<Object>, yet d
// passes as Derived and as Counted, while c passes only as Counted. An absent handle casts to
// absent.
TEST(Ref, CastToClassGivesTheObjectOrAbsent) {
  Ref<Object> d = MakeInstance<Derived>();
  Ref<Object> c = MakeInstance<Counted>();
  EXPECT_EQ(CastToClass<Counted>(d).get(), d.get());
  EXPECT_EQ(CastToClass<Derived>(d).get(), d.get());
  EXPECT_FALSE(CastToClass<Derived>(c));
  EXPECT_FALSE(CastToClass<Counted>(Ref<Object>()));
  EXPECT_FALSE(CastToClass<TString>(c));
}

// A cast from a handle about to go hands its reference on; one that fails must give it back.
TEST(Ref, CastToClassFromATemporaryKeepsTheCountsRight) {
  ASSERT_EQ(Counted::alive, 0);
  {
    Ref<Object> d = MakeInstance<Derived>();
    {
      // Ref<Object>(d) is a temporary with a reference of its own. The cast passes that reference
      // to its result, so after this line and the next the count is 3: d, exact and base.
      Ref<Derived> exact = CastToClass<Derived>(Ref<Object>(d));
      Ref<Counted> base = CastToClass<Counted>(Ref<Object>(d));
      EXPECT_EQ(exact.get(), d.get());
      EXPECT_EQ(base.get(), d.get());
      EXPECT_EQ(d->RefCount(), 3);
      // The temporary raises the count to 4, and the failed cast has to bring it back to 3. A
      // reference lost here would keep the object alive for good.
      EXPECT_FALSE(CastToClass<TString>(Ref<Object>(d)));
      EXPECT_EQ(d->RefCount(), 3);
    }
    EXPECT_EQ(d->RefCount(), 1);
    // The last handle: the object lives on in the cast's result, or dies when the cast fails.
    Ref<Counted> only = CastToClass<Counted>(Ref<Object>(MakeInstance<Counted>()));
    // The temporary was the only handle, so the object must pass to the result without its count
    // touching zero, and must not end up with two references.
    ASSERT_TRUE(only);
    EXPECT_EQ(only->RefCount(), 1);
    // The two are the Derived held by d and the Counted held by only.
    EXPECT_EQ(Counted::alive, 2);
    // Here the failed cast held the last reference, so the fresh object dies within the statement:
    // alive goes from 2 to 3 and back.
    EXPECT_FALSE(CastToClass<Derived>(Ref<Object>(MakeInstance<Counted>())));
    EXPECT_EQ(Counted::alive, 2);
  }
  EXPECT_EQ(Counted::alive, 0);
}

// ---------------------------------------------------------------- arrays

TEST(MakeArray, GivesZerosOrTheSharedEmptyArray) {
  Ref<IntArray> a = MakeArray<int32_t>(3);
  ASSERT_EQ(a->Length(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ((*a)[i], 0);
  Ref<FloatArray> f = MakeArray<float>(2);
  EXPECT_EQ((*f)[1], 0.0f);
  EXPECT_NE(MakeArray<int32_t>(3).get(), a.get()) << "every call makes a new array";

  // A count of zero or less is not an error. It gives one shared object for each element type,
  // which is why the checks compare addresses and not only lengths.
  for (int n : {0, -1, std::numeric_limits<int>::min()}) {
    EXPECT_EQ(MakeArray<int32_t>(n).get(), IntArray::Empty()) << n;
    EXPECT_EQ(MakeArray<float>(n).get(), FloatArray::Empty()) << n;
    EXPECT_EQ(MakeArray<Text>(n).get(), TextArray::Empty()) << n;
  }
  EXPECT_EQ(IntArray::Empty()->Length(), 0);
}

// The result has end minus start elements whatever the source holds, and positions outside the
// source read as zero on either side: -1..2 over {1, 2, 3} gives {0, 1, 2}, and 2..4 gives {3, 0}.
TEST(ArrayRange, CopiesAndPadsWithZeros) {
  Ref<IntArray> src = MakeArray<int32_t>(3);
  (*src)[0] = 1;
  (*src)[1] = 2;
  (*src)[2] = 3;
  const struct {
    int start, end;
    std::vector<int32_t> want;
  } cases[] = {
      {0, 5, {1, 2, 3, 0, 0}}, {0, 3, {1, 2, 3}}, {1, 3, {2, 3}}, {0, 1, {1}}, {-1, 2, {0, 1, 2}}, {2, 4, {3, 0}},
  };
  for (const auto& c : cases) {
    Ref<IntArray> r = ArrayRange(src, c.start, c.end);
    ASSERT_EQ(r->Length(), static_cast<int>(c.want.size())) << c.start << ".." << c.end;
    // Even the range 0..3, which covers the whole source, must be a new array, so that the caller
    // can write to it freely.
    EXPECT_NE(r.get(), src.get());
    for (int i = 0; i < r->Length(); ++i) EXPECT_EQ((*r)[i], c.want[static_cast<size_t>(i)]) << c.start << ".." << c.end;
  }
  // A new array: writing it leaves the source alone.
  Ref<IntArray> grown = ArrayRange(src, 0, 4);
  (*grown)[0] = 99;
  EXPECT_EQ((*src)[0], 1);
  // Growing the shared empty array gives zeros; an empty range gives the shared empty array.
  Ref<IntArray> fromEmpty = ArrayRange(Ref<IntArray>(IntArray::Empty()), 0, 2);
  ASSERT_EQ(fromEmpty->Length(), 2);
  EXPECT_EQ((*fromEmpty)[1], 0);
  // An empty range and a reversed one both have no elements and take the same path as a count of
  // zero or less in MakeArray.
  EXPECT_EQ(ArrayRange(src, 2, 2).get(), IntArray::Empty());
  EXPECT_EQ(ArrayRange(src, 3, 1).get(), IntArray::Empty());
}

// The element type has to match exactly: an int array does not pass as a float array, although
// both have elements of four bytes. Other objects and an absent handle give absent.
TEST(CastObjectToArray, GivesTheArrayOfThatTypeOnly) {
  Ref<IntArray> ints = MakeArray<int32_t>(2);
  Ref<Object> asObject = ints;
  EXPECT_EQ(CastObjectToArray<int32_t>(asObject).get(), ints.get());
  EXPECT_FALSE(CastObjectToArray<float>(asObject));
  EXPECT_FALSE(CastObjectToArray<int32_t>(MakeInstance<TString>(u"x")));
  EXPECT_FALSE(CastObjectToArray<int32_t>(Ref<Object>()));
}

// ---------------------------------------------------------------- map and list

TEST(TMap, StoresLooksUpAndReplacesUnderEqualKeys) {
  Ref<TMap> m = MakeInstance<TMap>();
  EXPECT_EQ(m->HasKey(u"font"), 0);
  EXPECT_FALSE(m->Lookup(u"font"));
  // Keys are compared whole, so case and a trailing blank make different keys, and the empty text
  // is a key like the others.
  const Text keys[] = {u"font", u"Font", u"font ", u""};
  // Each value repeats its own key, so a lookup that landed on the wrong entry would show in the
  // comparison below.
  for (const Text& k : keys) m->Store(k, MakeInstance<TString>(k));
  EXPECT_EQ(m->Count(), 4);
  for (const Text& k : keys) {
    EXPECT_EQ(m->HasKey(k), 1) << Show(k);
    Ref<TString> v = CastToClass<TString>(m->Lookup(k));
    ASSERT_TRUE(v) << Show(k);
    EXPECT_EQ(v->value, k);
  }
  EXPECT_EQ(m->HasKey(u"fon"), 0);

  ASSERT_EQ(Counted::alive, 0);
  m->Store(u"c", MakeInstance<Counted>());
  EXPECT_EQ(Counted::alive, 1);
  m->Store(u"c", MakeInstance<Counted>());  // the old value is released
  EXPECT_EQ(Counted::alive, 1);
  // Four keys from above and "c", whose second Store replaced the value and added no entry.
  EXPECT_EQ(m->Count(), 5);
  // This was the only handle on the map, so the map dies here and must release the Counted value
  // it still holds.
  m = nullptr;
  EXPECT_EQ(Counted::alive, 0);
}

// Lists the texts of a list from first to last in a fresh walk, so tests can compare the whole
// contents at once. A value that is absent or no TString shows as a marker and does not stop the
// walk.
std::vector<Text> Values(TList& list) {
  std::vector<Text> out;
  // There is no step expression because NextValue both gives a value and moves the walk on.
  for (Ref<TListEnum> e = list.Enumerate(); e->HasMore();) {
    Ref<TString> s = CastToClass<TString>(e->NextValue());
    out.push_back(s ? s->value : u"<absent>");
  }
  return out;
}

// Returns the general handle type, so the result can go straight to Append and be compared with
// what TakeFirst gives back.
Ref<Object> S(const char16_t* v) { return MakeInstance<TString>(v); }

TEST(TList, AppendReturnsTheLinkAndTakeRemovesFromEitherEnd) {
  Ref<TList> list = MakeInstance<TList>();
  EXPECT_TRUE(list->IsEmpty());
  EXPECT_FALSE(list->TakeFirst());
  EXPECT_FALSE(list->TakeLast());
  Ref<Object> a = S(u"a");
  // The link stays valid as an object for as long as la holds it, even after it has left the list.
  // The checks after TakeFirst depend on that.
  Ref<TLink> la = list->Append(a);
  EXPECT_EQ(la->Value().get(), a.get());
  EXPECT_TRUE(la->Linked());
  list->Append(S(u"b"));
  list->Append(S(u"c"));
  EXPECT_EQ(list->Count(), 3);
  EXPECT_EQ(Values(*list), (std::vector<Text>{u"a", u"b", u"c"}));

  // Taking hands out the same object that went in, not a copy, and leaves the old link both
  // unlinked and without a value.
  EXPECT_EQ(list->TakeFirst().get(), a.get());
  EXPECT_FALSE(la->Linked());
  EXPECT_FALSE(la->Value());
  EXPECT_EQ(CastToClass<TString>(list->TakeLast())->value, u"c");
  EXPECT_EQ(Values(*list), (std::vector<Text>{u"b"}));
}

TEST(TList, UnlinkJoinsTheNeighboursAndDropsTheValue) {
  ASSERT_EQ(Counted::alive, 0);
  Ref<TList> list = MakeInstance<TList>();
  list->Append(S(u"a"));
  // Holding mid keeps the link object alive after its removal, so its state can still be asked. It
  // must not keep the value alive: that has to go at Unlink.
  Ref<TLink> mid = list->Append(MakeInstance<Counted>());
  list->Append(S(u"c"));
  mid->Unlink();
  EXPECT_EQ(Counted::alive, 0) << "the value goes with the link";
  EXPECT_FALSE(mid->Linked());
  EXPECT_EQ(Values(*list), (std::vector<Text>{u"a", u"c"}));
  mid->Unlink();  // a second time does nothing
  EXPECT_EQ(list->Count(), 2);
  // Appending after a removal in the middle shows that the end of the list is still known: d must
  // follow c.
  list->Append(S(u"d"));
  EXPECT_EQ(Values(*list), (std::vector<Text>{u"a", u"c", u"d"}));
}

TEST(TList, EnumerationSurvivesRemovalOfTheVisitedLink) {
  Ref<TList> list = MakeInstance<TList>();
  std::vector<Ref<TLink>> links;
  for (const char16_t* v : {u"a", u"b", u"c", u"d"}) links.push_back(list->Append(S(v)));
  std::vector<Text> seen;
  int k = 0;
  // k goes up after the body has run, so inside the loop it is the index of the link just visited.
  // Even values remove a and c, which leaves b and d.
  for (Ref<TListEnum> e = list->Enumerate(); e->HasMore(); ++k) {
    seen.push_back(CastToClass<TString>(e->NextValue())->value);
    if (k % 2 == 0) links[static_cast<size_t>(k)]->Unlink();  // the link just visited
  }
  EXPECT_EQ(seen, (std::vector<Text>{u"a", u"b", u"c", u"d"}));
  EXPECT_EQ(Values(*list), (std::vector<Text>{u"b", u"d"}));
}

// Links a, b, c, d, e; when the walk has just given `at`, `change` runs. The links are not held
// here, so a removed link goes at once, as a particle's does.
using LinkNames = std::map<Text, TLink*>;
// One way to change a list in the middle of a walk. The text in `at` says after which value the
// change runs.
struct WalkCase {
  const char* name;
  const char16_t* at;
  std::function<void(TList&, const LinkNames&)> change;
  // `seen` is what the disturbed walk should give from beginning to end, and `left` is what a
  // fresh walk finds in the list afterwards.
  std::vector<Text> seen, left;
};

// Removes in the order the names are given, which matters to the cases that take the farther link
// first. The map does not own the links, so an entry may dangle once its link is removed and each
// name should be used only once.
void Unlink(const LinkNames& links, std::initializer_list<const char16_t*> names) {
  for (const char16_t* n : names) links.at(n)->Unlink();
}

void TakeAll(TList& list) {
  while (!list.IsEmpty()) list.TakeFirst();
}

// The expected results follow one rule: links removed ahead of the walk are skipped, links
// appended while another is still to come are reached, and a walk with nothing left ahead is over
// for good.
std::vector<WalkCase> WalkCases() {
  using V = std::vector<Text>;
  const V all = {u"a", u"b", u"c", u"d", u"e"};
  return {
      {"the link just visited", u"b", [](TList&, const LinkNames& l) { Unlink(l, {u"b"}); }, all,
       {u"a", u"c", u"d", u"e"}},
      {"the next link", u"b", [](TList&, const LinkNames& l) { Unlink(l, {u"c"}); }, {u"a", u"b", u"d", u"e"},
       {u"a", u"b", u"d", u"e"}},
      {"the next two links", u"b", [](TList&, const LinkNames& l) { Unlink(l, {u"c", u"d"}); }, {u"a", u"b", u"e"},
       {u"a", u"b", u"e"}},
      {"the next two, farther first", u"b", [](TList&, const LinkNames& l) { Unlink(l, {u"d", u"c"}); },
       {u"a", u"b", u"e"}, {u"a", u"b", u"e"}},
      {"the visited and the next", u"b", [](TList&, const LinkNames& l) { Unlink(l, {u"b", u"c"}); },
       {u"a", u"b", u"d", u"e"}, {u"a", u"d", u"e"}},
      {"the last from the one before it", u"d", [](TList&, const LinkNames& l) { Unlink(l, {u"e"}); },
       {u"a", u"b", u"c", u"d"}, {u"a", u"b", u"c", u"d"}},
      {"the last by TakeLast", u"d", [](TList& list, const LinkNames&) { list.TakeLast(); }, {u"a", u"b", u"c", u"d"},
       {u"a", u"b", u"c", u"d"}},
      {"links already visited", u"c", [](TList&, const LinkNames& l) { Unlink(l, {u"a", u"b"}); }, all,
       {u"c", u"d", u"e"}},
      {"every link", u"b", [](TList& list, const LinkNames&) { TakeAll(list); }, {u"a", u"b"}, {}},
      {"every link at the last", u"e", [](TList& list, const LinkNames&) { TakeAll(list); }, all, {}},
      {"appending", u"b", [](TList& list, const LinkNames&) { list.Append(S(u"x")); },
       {u"a", u"b", u"c", u"d", u"e", u"x"}, {u"a", u"b", u"c", u"d", u"e", u"x"}},
      // Having given the last link, the walk stands at the end and stays there.
      {"appending at the last", u"e", [](TList& list, const LinkNames&) { list.Append(S(u"x")); }, all,
       {u"a", u"b", u"c", u"d", u"e", u"x"}},
      {"the next link, then appending", u"b",
       [](TList& list, const LinkNames& l) {
         // With c gone the walk goes on to d. Since d and e are still ahead, x joins behind them
         // and is reached as well.
         Unlink(l, {u"c"});
         list.Append(S(u"x"));
       },
       {u"a", u"b", u"d", u"e", u"x"}, {u"a", u"b", u"d", u"e", u"x"}},
      {"every link, then appending", u"b",
       [](TList& list, const LinkNames&) {
         // Once all links are gone the walk has nothing ahead and stands at its end, so the x
         // appended next is in the list but is not seen.
         TakeAll(list);
         list.Append(S(u"x"));
       },
       {u"a", u"b"}, {u"x"}},
  };
}

TEST(TList, EnumerationSurvivesAnyRemovalOrAppendAndSkipsRemovedLinks) {
  for (const WalkCase& c : WalkCases()) {
    // Taken while the case table already exists, so the check at the end concerns only what the
    // inner block makes. Links that kept each other alive would show up as a difference.
    const int32_t before = AllocatorBytesInUse();
    {
      Ref<TList> list = MakeInstance<TList>();
      LinkNames links;
      // get() drops the returned handle at the end of the statement, so the map keeps nothing
      // alive and its pointers are good only while the link is in the list.
      for (const char16_t* v : {u"a", u"b", u"c", u"d", u"e"}) links[v] = list->Append(S(v)).get();
      std::vector<Text> seen;
      for (Ref<TListEnum> e = list->Enumerate(); e->HasMore();) {
        // s holds its own reference, so the value stays usable even when the change below removes
        // the link it came from.
        Ref<TString> s = CastToClass<TString>(e->NextValue());
        seen.push_back(s ? s->value : u"<absent>");
        if (s && s->value == c.at) c.change(*list, links);
      }
      EXPECT_EQ(seen, c.seen) << c.name;
      EXPECT_EQ(Values(*list), c.left) << c.name;
    }
    EXPECT_EQ(AllocatorBytesInUse(), before) << c.name << ": links or values left behind";
  }
}

// Takes one step of a walk and gives the value as text, or the marker when there is no value, as
// past the end.
Text Next(TListEnum& e) {
  Ref<TString> s = CastToClass<TString>(e.NextValue());
  return s ? s->value : u"<absent>";
}

TEST(TList, WalksComeAndGoWhileLinksAreRemoved) {
  const int32_t before = AllocatorBytesInUse();
  {
    Ref<TList> list = MakeInstance<TList>();
    LinkNames links;
    for (const char16_t* v : {u"a", u"b", u"c", u"d"}) links[v] = list->Append(S(v)).get();
    // Two walks standing on the same link, and one dropped half-way.
    Ref<TListEnum> outer = list->Enumerate();
    Ref<TListEnum> inner = list->Enumerate();
    Ref<TListEnum> dropped = list->Enumerate();
    EXPECT_EQ(Next(*outer), u"a");
    EXPECT_EQ(Next(*inner), u"a");
    EXPECT_EQ(Next(*dropped), u"a");
    // A walk that ends early must leave nothing behind: the removal of b below has to move the two
    // remaining walks and must not touch this one.
    dropped = nullptr;
    // outer and inner have both given a and would give b next, so this single removal has to move
    // both of them on to c.
    Unlink(links, {u"b"});
    EXPECT_EQ(Next(*outer), u"c");
    // The walks now stand apart: outer has given c and loses its last link, while inner still has
    // c to give and then finds nothing more.
    Unlink(links, {u"d"});
    EXPECT_EQ(Next(*inner), u"c");
    EXPECT_FALSE(inner->HasMore());
    EXPECT_FALSE(outer->HasMore());
    EXPECT_FALSE(outer->NextValue()) << "past the end there is nothing";
    EXPECT_FALSE(outer->HasMore());

    // A walk keeps its list alive after every other holder let go.
    Ref<TListEnum> orphan = list->Enumerate();
    list = nullptr;
    links.clear();
    // b and d were removed above, so a and c are all that this walk can give.
    EXPECT_EQ(Next(*orphan), u"a");
    EXPECT_EQ(Next(*orphan), u"c");
    EXPECT_FALSE(orphan->HasMore());
  }
  EXPECT_EQ(AllocatorBytesInUse(), before) << "links, walks or values left behind";
}

TEST(TList, DyingListReleasesItsValues) {
  ASSERT_EQ(Counted::alive, 0);
  // Declared outside the block so that the link outlives its list.
  Ref<TLink> kept;
  {
    Ref<TList> list = MakeInstance<TList>();
    list->Append(MakeInstance<Counted>());
    kept = list->Append(MakeInstance<Counted>());
    EXPECT_EQ(Counted::alive, 2);
  }
  // Both values are gone, also the one whose link is still held: a handle on a link does not keep
  // its value once the list dies.
  EXPECT_EQ(Counted::alive, 0);
  EXPECT_FALSE(kept->Linked());
  kept->Unlink();  // harmless after the list is gone
}

// ---------------------------------------------------------------- allocator count

TEST(AllocatorBytesInUse, SteadyWhenNothingNewLives) {
  const int32_t before = AllocatorBytesInUse();
  for (int i = 0; i < 10; ++i) {
    // Array and text are both freed at the end of each round, so ten rounds must leave the count
    // where it was.
    Ref<IntArray> a = MakeArray<int32_t>(100);
    Text t = JoinText(u"some text that does not fit a small buffer", IntToText(i));
    Escape(a.get());
    Escape(t.data());
  }
  EXPECT_EQ(AllocatorBytesInUse(), before);
  // Asked twice because reading the count must not itself change it, for instance by allocating.
  EXPECT_EQ(AllocatorBytesInUse(), before);
}

TEST(AllocatorBytesInUse, GrowsByAtLeastTheRequestedSize) {
  const int32_t before = AllocatorBytesInUse();
  const int64_t count = AllocationCount();
  void* p = ::operator new(1000);
  Escape(p);
  // At least, not exactly: the allocator may count rounding or bookkeeping on top of the requested
  // size.
  EXPECT_GE(AllocatorBytesInUse() - before, 1000);
  EXPECT_GT(AllocationCount(), count);
  Ref<FloatArray> a = MakeArray<float>(5000);
  Escape(a.get());
  // The block of 1000 bytes is still held, so together with 5000 floats of 4 bytes the growth is
  // at least 21000.
  EXPECT_GE(AllocatorBytesInUse() - before, 1000 + 5000 * 4);
  a = nullptr;
  ::operator delete(p);
  // Growth was only bounded from below, but the return must be exact: what is subtracted on
  // release has to match what was added, rounding included.
  EXPECT_EQ(AllocatorBytesInUse(), before);
}

TEST(AllocatorBytesInUse, SizesThatCannotCarryTheirHeaderFailCleanly) {
  const int32_t before = AllocatorBytesInUse();
  // Adding a header of more than three bytes to this size wraps around to a small number, and a
  // request for that would succeed with a far too small block. The volatile keeps the compiler
  // from working with the constant size.
  volatile size_t huge = SIZE_MAX - 3;
  EXPECT_EQ(::operator new(huge, std::nothrow), nullptr);
  // The plain form must throw where the nothrow form gives null. The surrounding delete uses the
  // result, so the allocation cannot be dropped as unused and would not leak if it did succeed.
  EXPECT_THROW(::operator delete(::operator new(huge)), std::bad_alloc);
  // A request that fails must not be counted, not even in part.
  EXPECT_EQ(AllocatorBytesInUse(), before);
}

// ---------------------------------------------------------------- object storage

// An object of exactly `Bytes` bytes whose payload says which one it is.
template <size_t Bytes>
class Sized : public Object {
 public:
  explicit Sized(unsigned char tag) { std::memset(payload, tag, sizeof payload); }
  bool Holds(unsigned char tag) const {
    for (unsigned char b : payload)
      if (b != tag) return false;
    return true;
  }
  // Takes up what Object leaves of the wanted size. The static_assert in CheckObjectsOfSize
  // confirms that no padding changes the total.
  unsigned char payload[Bytes - sizeof(Object)];
};

// Asks for more than the 16 bytes of alignment that CheckObjectsOfSize expects of every object.
class alignas(64) OverAligned : public Object {
 public:
  char c = 1;
};

// Many objects of one size alive at once, made between other allocations, then freed in another
// order and made again: every block aligned, none overlapping another (each keeps its own bytes),
// the counts exact on the way up and back to where they started.
template <size_t Bytes>
void CheckObjectsOfSize() {
  static_assert(sizeof(Sized<Bytes>) == Bytes);
  SCOPED_TRACE(Bytes);
  const int32_t before = AllocatorBytesInUse();
  const int64_t count = AllocationCount();
  std::vector<Ref<Sized<Bytes>>> alive;
  std::vector<std::vector<char>> between;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 300; ++i) {
      // Read anew for each object, because the two vectors below may allocate as well. Only
      // MakeInstance stands between the two readings, so the difference must be exactly Bytes.
      const int32_t held = AllocatorBytesInUse();
      // The tag wraps at 256, so object 299 carries 43. Objects 256 apart share a tag, but
      // neighbours never do.
      Ref<Sized<Bytes>> made = MakeInstance<Sized<Bytes>>(static_cast<unsigned char>(i));
      EXPECT_EQ(AllocatorBytesInUse() - held, static_cast<int32_t>(Bytes));
      EXPECT_EQ(reinterpret_cast<uintptr_t>(made.get()) % 16, 0u);
      alive.push_back(std::move(made));
      // An ordinary allocation of the same size after each object, so that the two kinds of
      // storage alternate.
      between.emplace_back(Bytes);
    }
    for (size_t i = 0; i < alive.size(); ++i) ASSERT_TRUE(alive[i]->Holds(static_cast<unsigned char>(i % 300)));
    // Every other one goes, so the next round reuses freed blocks among live ones.
    for (size_t i = 0; i < alive.size(); i += 2) alive[i] = nullptr;
    // Closes the gaps, so 150 of the 300 objects are left and the indices below run without holes.
    std::erase(alive, nullptr);
    between.clear();
    // Each new object is made before the one it replaces is released, so blocks freed in one step
    // become available to the next while the neighbours are still alive.
    for (size_t i = 0; i < alive.size(); ++i) alive[i] = MakeInstance<Sized<Bytes>>(static_cast<unsigned char>(i));
    for (size_t i = 0; i < alive.size(); ++i) ASSERT_TRUE(alive[i]->Holds(static_cast<unsigned char>(i)));
    alive.clear();
  }
  // clear() keeps a vector's buffer. Swapping with an empty temporary frees it too, without which
  // the count could not return to where it began.
  std::vector<Ref<Sized<Bytes>>>().swap(alive);
  std::vector<std::vector<char>>().swap(between);
  EXPECT_EQ(AllocatorBytesInUse(), before);
  // Each round makes 300 objects, 300 buffers and 150 replacements, so two rounds come to 1500
  // before vector growth. The buffers account for only 600 of them, so the bound holds only if
  // objects are counted too.
  EXPECT_GT(AllocationCount(), count + 1200);
}

// The sizes go from small to well beyond the pool, with one at kLargestPooledObject and one just
// above it, so that both sides of that limit are run.
TEST(ObjectStorage, EverySizeAlignedApartAndCountedExactly) {
  CheckObjectsOfSize<16>();
  CheckObjectsOfSize<48>();
  CheckObjectsOfSize<80>();
  CheckObjectsOfSize<kLargestPooledObject>();
  CheckObjectsOfSize<kLargestPooledObject + 16>();
  CheckObjectsOfSize<4096>();
}

// All twenty stay alive together, since a single block could land on a multiple of 64 by chance.
TEST(ObjectStorage, OverAlignedClassesKeepTheirAlignment) {
  std::vector<Ref<OverAligned>> v;
  for (int i = 0; i < 20; ++i) {
    v.push_back(MakeInstance<OverAligned>());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(v.back().get()) % 64, 0u);
  }
}

// What a walk's speed rests on: objects of one size made one after another lie side by side even
// when other allocations come between them, and the block freed last is the next one handed out.
TEST(ObjectStorage, ObjectsMadeInTurnLieTogether) {
  if (!ObjectStoragePooled()) GTEST_SKIP() << "the sanitizer build gives every object its own allocation";
  using Part = Sized<96>;
  std::vector<Ref<Part>> parts;
  std::vector<std::unique_ptr<char[]>> noise;
  for (int i = 0; i < 200; ++i) {
    parts.push_back(MakeInstance<Part>(1));
    // The same 96 bytes as a Part, so objects taken from the general allocator would probably have
    // these blocks between them.
    noise.emplace_back(new char[96]);
  }
  int adjacent = 0;
  for (size_t i = 1; i < parts.size(); ++i)
    if (reinterpret_cast<char*>(parts[i].get()) - reinterpret_cast<char*>(parts[i - 1].get()) == 96) ++adjacent;
  // 200 objects make 199 neighbouring pairs, so 197 leaves room for two breaks.
  EXPECT_GE(adjacent, 197);  // a new slab may start anywhere, at most twice in 200
  // Kept only to compare addresses. The object dies on the next line, and the pointer must not be
  // followed after that.
  Part* freed = parts[57].get();
  parts[57] = nullptr;
  Ref<Part> next = MakeInstance<Part>(2);
  EXPECT_EQ(next.get(), freed);
  // The new object wrote tag 2 over the whole reused block. The objects made before and after the
  // old one must still hold their 1s.
  EXPECT_TRUE(parts[56]->Holds(1));
  EXPECT_TRUE(parts[58]->Holds(1));
}

// ---------------------------------------------------------------- streams

class TempDir {
 public:
  // mkdtemp writes the final name over the X characters, so the template must be a writable array.
  // If it fails, path_ stays empty, which the test checks and the destructor respects.
  TempDir() {
    char tmpl[] = "/tmp/zb_runtime_XXXXXX";
    const char* d = mkdtemp(tmpl);
    if (d) path_ = d;
  }
  ~TempDir() {
    // With an error code, remove_all reports file system errors without throwing. An exception
    // leaving a destructor would end the whole test program.
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  // Gives the path back even if the file could not be opened. The caller notices when it opens the
  // path for reading.
  std::string Write(const std::string& name, std::string_view bytes) const {
    const std::string p = path_ + "/" + name;
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (f) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    return p;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Reads from the current position to the end. It has to ask StreamAtEnd, because an empty result
// may be a genuine empty line.
std::vector<Text> ReadLines(const Ref<TStream>& s) {
  std::vector<Text> lines;
  while (!StreamAtEnd(s)) lines.push_back(StreamReadTextLine(s));
  return lines;
}

struct LineCase {
  const char* name;
  std::string bytes;
  std::vector<Text> lines;
};

// A line feed or a zero byte ends a line, and one at the very end starts no further line: "a\n" is
// one line, "a\n\n" is two. The s suffix on literals with zero bytes keeps their full length,
// where a plain literal would be cut at the first zero.
std::vector<LineCase> LineCases() {
  using namespace std::string_literals;
  return {
      {"CR LF", "a\r\nb\r\n", {u"a", u"b"}},
      {"LF", "a\nb\n", {u"a", u"b"}},
      {"CR alone ends no line", "a\rb\rc", {u"abc"}},
      {"CR anywhere is dropped", "\ra\r\r\nb\r", {u"a", u"b"}},
      {"zero byte ends a line", "a\0b"s, {u"a", u"b"}},
      {"zero byte at the end", "a\0"s, {u"a"}},
      {"zero byte after LF", "a\n\0b"s, {u"a", u"", u"b"}},
      {"no line end at the end", "a\nlast", {u"a", u"last"}},
      {"two line ends at the end", "a\n\n", {u"a", u""}},
      {"only a line end", "\n", {u""}},
      {"only a zero byte", "\0"s, {u""}},
      {"nothing", "", {}},
      {"bytes above 127", "\xFF\x80\n", {Text{char16_t{0xFF}, char16_t{0x80}}}},
  };
}

TEST(StreamReadTextLine, CutsLinesByTheLineRules) {
  // Declared before the streams, so the directory is removed only after they are gone.
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  int n = 0;
  for (const LineCase& c : LineCases()) {
    // The same bytes through a memory stream and through a file stream.
    Ref<TStream> ram = MakeInstance<TRamStream>(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                                static_cast<int64_t>(c.bytes.size()));
    EXPECT_EQ(ReadLines(ram), c.lines) << c.name << " (memory)";
    // The running number gives each case its own file, so no case reads the bytes of another.
    const std::string path = dir.Write("lines" + std::to_string(n++), c.bytes);
    Ref<TStream> file = StreamOpenRead(TextFromBytes(path));
    ASSERT_TRUE(file) << path;
    EXPECT_EQ(ReadLines(file), c.lines) << c.name << " (file)";
    // Rewound, the stream reads the same lines again.
    EXPECT_EQ(StreamSeek(file, 0), 0);
    EXPECT_EQ(ReadLines(file), c.lines) << c.name << " (file, second pass)";
    StreamClose(file);
  }
}

// An absent stream must report its end, otherwise a loop like the one in ReadLines would never
// finish on it.
TEST(StreamReadTextLine, AbsentStreamIsAtItsEnd) {
  EXPECT_EQ(StreamAtEnd(Ref<TStream>()), 1);
  EXPECT_EQ(StreamReadTextLine(Ref<TStream>()), u"");
}

// Seeking returns the position actually reached, so a caller can tell that 99 became 3 and -4
// became 0.
TEST(StreamSeek, ClampsToTheStream) {
  static const unsigned char bytes[] = {'a', '\n', 'b'};
  Ref<TStream> s = MakeInstance<TRamStream>(bytes, 3);
  EXPECT_EQ(StreamSeek(s, 99), 3);
  EXPECT_EQ(StreamAtEnd(s), 1);
  EXPECT_EQ(StreamSeek(s, -4), 0);
  EXPECT_EQ(StreamReadTextLine(s), u"a");
  // Position 2 lies just behind the line feed, so the next line is "b" and no empty line comes
  // first.
  EXPECT_EQ(StreamSeek(s, 2), 2);
  EXPECT_EQ(StreamReadTextLine(s), u"b");
}

// One url for each way to fail: empty, a missing file, a protocol that nothing opens here and an
// embedded name that was not registered. All give an absent handle, which the other stream
// functions accept.
TEST(StreamOpenRead, GivesAbsentWhenNothingOpensTheUrl) {
  for (const char16_t* url : {u"", u"/no/such/dir/file.zel", u"http::example", u"incbin::never_registered"})
    EXPECT_FALSE(StreamOpenRead(url)) << Show(url);
}

TEST(RegisterEmbeddedFile, FirstRegistrationStaysAndIsReadInPlace) {
  // Static because the registered bytes are read in place and not copied: they have to outlive the
  // registration and each stream opened on them.
  static const unsigned char first[] = {'o', 'n', 'e', '\n', 't', 'w', 'o'};
  static const unsigned char second[] = {'x'};
  EXPECT_EQ(RegisterEmbeddedFile(u"runtime_test.bin", first, sizeof first), 1);
  // A name already taken returns 0 and changes nothing. The Data() check below shows that the
  // first bytes are still the ones served.
  EXPECT_EQ(RegisterEmbeddedFile(u"runtime_test.bin", second, sizeof second), 0);

  Ref<TStream> s = StreamOpenRead(u"incbin::runtime_test.bin");
  ASSERT_TRUE(s);
  Ref<TRamStream> ram = CastToClass<TRamStream>(s);
  ASSERT_TRUE(ram) << "an incbin stream is a memory stream";
  EXPECT_EQ(ram->Data(), first) << "the registered bytes themselves, not a copy";
  EXPECT_EQ(s->Size(), static_cast<int64_t>(sizeof first));
  EXPECT_EQ(ReadLines(s), (std::vector<Text>{u"one", u"two"}));
  StreamClose(s);
  // Names are exact: no other name reaches the file.
  EXPECT_FALSE(StreamOpenRead(u"incbin::Runtime_test.bin"));
  // With a single colon this is not the incbin protocol, so the registered file is not found.
  EXPECT_FALSE(StreamOpenRead(u"incbin:runtime_test.bin"));
}

TEST(StreamReadAll, ReadsFromThePositionToTheEnd) {
  static const unsigned char bytes[] = {1, 2, 3, 4};
  Ref<TStream> s = MakeInstance<TRamStream>(bytes, 4);
  // From position 1 the first byte is left out. The function reads the rest from where the stream
  // stands and does not rewind.
  StreamSeek(s, 1);
  EXPECT_EQ(StreamReadAll(s), (std::vector<unsigned char>{2, 3, 4}));
  EXPECT_TRUE(StreamReadAll(Ref<TStream>()).empty());
}

// The extension starts at the last dot behind the last slash, so "maps.old/hud" keeps its dot and
// "hud.old.zel" loses only ".zel". A single letter before a colon is a drive and gets a slash if
// none follows: "c:hud.zel" becomes "c:/hud". In "ab:c.d" two letters precede the colon, so no
// slash is added.
TEST(StripPathExtension, TurnsBackslashesFixesDrivesAndCutsTheExtension) {
  const struct {
    const char16_t* path;
    const char16_t* want;
  } cases[] = {
      {u"incbin::zelone.zel", u"incbin::zelone"},
      {u"maps\\ui.old\\hud.zel", u"maps/ui.old/hud"},
      {u"maps.old/hud", u"maps.old/hud"},
      {u"hud.old.zel", u"hud.old"},
      {u"c:hud.zel", u"c:/hud"},
      {u"c:\\hud.zel", u"c:/hud"},
      {u"c:/hud.zel", u"c:/hud"},
      {u"c:", u"c:/"},
      {u"atlas", u"atlas"},
      {u"dir\\atlas.txt", u"dir/atlas"},
      {u"x.", u"x"},
      {u".zel", u""},
      {u"dir/.zel", u"dir/"},
      {u"ab:c.d", u"ab:c"},
      {u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(StripPathExtension(c.path), c.want) << Show(c.path);
}

}  // namespace
