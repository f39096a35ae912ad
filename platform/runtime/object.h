#pragma once
// Root object class with an intrusive, non-atomic reference count, and its handle.
// One thread runs everything, so the count needs no atomics.
#include <cstddef>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "platform/runtime/memory.h"

namespace plat {

class Object {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;

  // Every object lives in the runtime's object storage (see memory.h); the virtual destructor hands
  // the whole object's size back.
  static void* operator new(size_t n) { return ObjectStorage(n); }
  static void operator delete(void* p, size_t n) noexcept { FreeObjectStorage(p, n); }
  // An over-aligned class keeps the general allocator, which honours its alignment.
  static void* operator new(size_t n, std::align_val_t a) { return ::operator new(n, a); }
  static void operator delete(void* p, size_t, std::align_val_t a) noexcept { ::operator delete(p, a); }

  void Retain() noexcept { ++refCount_; }
  void Release() noexcept {
    if (--refCount_ == 0) delete this;
  }
  int RefCount() const noexcept { return refCount_; }
  // Shared singletons (the empty arrays) are pinned: their count never reaches zero.
  void Pin() noexcept { refCount_ = 1 << 30; }

 private:
  int refCount_ = 0;
};

// A counted handle. An empty handle is the absent object.
template <class T>
class Ref {
 public:
  Ref() noexcept = default;
  Ref(std::nullptr_t) noexcept {}
  Ref(T* p) noexcept : p_(p) {
    if (p_) p_->Retain();
  }
  Ref(const Ref& o) noexcept : p_(o.p_) {
    if (p_) p_->Retain();
  }
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& o) noexcept : p_(o.get()) {
    if (p_) p_->Retain();
  }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(Ref<U>&& o) noexcept : p_(o.Detach()) {}
  ~Ref() {
    if (p_) p_->Release();
  }
  // Takes the new reference before the old one goes, so self-assignment is safe.
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  T* Detach() noexcept { return std::exchange(p_, nullptr); }
  // A handle that takes over a reference already counted for it.
  static Ref Adopt(T* p) noexcept {
    Ref r;
    r.p_ = p;
    return r;
  }

  friend bool operator==(const Ref& a, const Ref& b) noexcept { return a.p_ == b.p_; }
  friend bool operator==(const Ref& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

 private:
  T* p_ = nullptr;
};

template <class T, class... A>
Ref<T> MakeInstance(A&&... args) {
  return Ref<T>(new T(std::forward<A>(args)...));
}

// The object itself when it is of class T or derives from it, else the absent object.
// An object of exactly class T, the usual case, is recognised by its type alone, without
// dynamic_cast's search through the class tree.
template <class T, class U>
T* CastToClassPointer(U* p) {
  if constexpr (requires(U* q) { static_cast<T*>(q); }) {
    if (p && typeid(*p) == typeid(T)) return static_cast<T*>(p);
  }
  return dynamic_cast<T*>(p);
}
template <class T, class U>
Ref<T> CastToClass(const Ref<U>& o) {
  return Ref<T>(CastToClassPointer<T>(o.get()));
}
// From a handle about to go: its reference passes on, with no count taken and given back.
template <class T, class U>
Ref<T> CastToClass(Ref<U>&& o) {
  T* t = CastToClassPointer<T>(o.get());
  if (!t) return Ref<T>();
  o.Detach();
  return Ref<T>::Adopt(t);
}

}  // namespace plat
