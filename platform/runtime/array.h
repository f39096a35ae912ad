#pragma once
// Typed one-dimensional arrays that know their length, with one shared empty array per element type.
#include <cstdint>
#include <vector>

#include "platform/runtime/object.h"
#include "platform/runtime/text.h"

namespace plat {

template <class T>
class TArray : public Object {
 public:
  explicit TArray(int n) : data_(n > 0 ? static_cast<size_t>(n) : 0) {}

  int Length() const noexcept { return static_cast<int>(data_.size()); }
  T& operator[](int i) noexcept { return data_[static_cast<size_t>(i)]; }
  const T& operator[](int i) const noexcept { return data_[static_cast<size_t>(i)]; }
  bool InRange(int i) const noexcept { return i >= 0 && static_cast<size_t>(i) < data_.size(); }
  // The element, or the element type's zero outside the array.
  T At(int i) const noexcept { return InRange(i) ? data_[static_cast<size_t>(i)] : T(); }
  T* Data() noexcept { return data_.data(); }
  const T* Data() const noexcept { return data_.data(); }

  static TArray* Empty() {
    static TArray* empty = [] {
      auto* e = new TArray(0);
      e->Pin();
      return e;
    }();
    return empty;
  }

 private:
  std::vector<T> data_;
};

using IntArray = TArray<int32_t>;
using FloatArray = TArray<float>;
using TextArray = TArray<Text>;

// A new array of n zeros; the shared empty array for n <= 0.
template <class T>
Ref<TArray<T>> MakeArray(int n) {
  if (n <= 0) return Ref<TArray<T>>(TArray<T>::Empty());
  return MakeInstance<TArray<T>>(n);
}

// A new array of end - start elements: the source's elements in their places, zeros past its end.
template <class T>
Ref<TArray<T>> ArrayRange(const Ref<TArray<T>>& src, int start, int end) {
  const int64_t n = static_cast<int64_t>(end) - start;
  if (n <= 0 || n > INT32_MAX) return Ref<TArray<T>>(TArray<T>::Empty());
  Ref<TArray<T>> out = MakeArray<T>(static_cast<int>(n));
  if (src) {
    for (int i = 0; i < static_cast<int>(n); ++i) {
      const int64_t j = static_cast<int64_t>(start) + i;
      if (j >= 0 && j < src->Length()) (*out)[i] = (*src)[static_cast<int>(j)];
    }
  }
  return out;
}

// The value itself when it is an array of T, else the absent object.
template <class T>
Ref<TArray<T>> CastObjectToArray(const Ref<Object>& o) {
  return CastToClass<TArray<T>>(o);
}

}  // namespace plat
