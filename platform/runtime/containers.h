#pragma once
// An ordered map from texts to objects, and a doubly linked list whose links can remove themselves.
#include <map>

#include "platform/runtime/object.h"
#include "platform/runtime/text.h"

namespace plat {

class TMap : public Object {
 public:
  int HasKey(const Text& key) const { return entries_.count(key) ? 1 : 0; }
  // The value under an equal key, else the absent object.
  Ref<Object> Lookup(const Text& key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? Ref<Object>() : it->second;
  }
  // Replaces (and releases) the value under an equal key, else adds an entry.
  void Store(const Text& key, Ref<Object> value) { entries_[key] = std::move(value); }
  int Count() const { return static_cast<int>(entries_.size()); }

 private:
  std::map<Text, Ref<Object>> entries_;
};

class TList;

class TLink : public Object {
 public:
  const Ref<Object>& Value() const { return value_; }
  // Joins the neighbours to each other and drops the value. A walk about to visit this link moves
  // on to the next one first, so no walk ever stands on a link outside the list.
  void Unlink();
  bool Linked() const { return list_ != nullptr; }

 private:
  friend class TList;
  friend class TListEnum;
  TLink* prev_ = nullptr;
  TLink* next_ = nullptr;
  TList* list_ = nullptr;
  Ref<Object> value_;
};

class TListEnum;

class TList : public Object {
 public:
  TList();
  ~TList() override;

  // The new link, at the end.
  Ref<TLink> Append(Ref<Object> value);
  // The value of the first or last link, which is unlinked; absent when empty.
  Ref<Object> TakeFirst();
  Ref<Object> TakeLast();
  int Count() const;
  bool IsEmpty() const { return head_.next_ == &head_; }
  Ref<TListEnum> Enumerate();

 private:
  friend class TLink;
  friend class TListEnum;
  // Unlinks a link of this list and gives its value; the absent object when the list is empty.
  Ref<Object> TakeLink(TLink* link);
  // The head is a sentinel that is never counted or handed out.
  TLink head_;
  // The walks under way, not held: each one holds the list, and leaves this chain when it dies.
  TListEnum* walks_ = nullptr;
};

// A walk over a list that any link may leave while it runs: a removed link is not visited. Links
// appended while links are left to visit are visited too; once at the end, the walk stays there.
class TListEnum : public Object {
 public:
  explicit TListEnum(TList* list);
  ~TListEnum() override;
  // Nonzero while standing on a link other than the head.
  int HasMore() const { return current_ != &list_->head_ ? 1 : 0; }
  // Moves to the next link first, then gives the value of the link it left, so that link may be
  // removed; at the end, the absent object.
  Ref<Object> NextValue();

 private:
  friend class TLink;
  Ref<TList> list_;
  // Always a link of the list or its head: Unlink moves the walk off a link before it goes.
  TLink* current_;
  TListEnum* prevWalk_ = nullptr;
  TListEnum* nextWalk_ = nullptr;
};

}  // namespace plat
