#include "platform/runtime/containers.h"

namespace plat {

void TLink::Unlink() {
  if (!list_) return;
  for (TListEnum* w = list_->walks_; w; w = w->nextWalk_)
    if (w->current_ == this) w->current_ = next_;
  prev_->next_ = next_;
  next_->prev_ = prev_;
  prev_ = next_ = nullptr;
  list_ = nullptr;
  value_ = nullptr;
  Release();  // the list's reference
}

TList::TList() {
  head_.prev_ = &head_;
  head_.next_ = &head_;
  head_.list_ = this;
  head_.Pin();
}

TList::~TList() {
  while (!IsEmpty()) head_.next_->Unlink();
}

Ref<TLink> TList::Append(Ref<Object> value) {
  TLink* l = new TLink();
  l->Retain();  // held by the list until unlinked
  l->value_ = std::move(value);
  l->list_ = this;
  l->prev_ = head_.prev_;
  l->next_ = &head_;
  head_.prev_->next_ = l;
  head_.prev_ = l;
  return Ref<TLink>(l);
}

Ref<Object> TList::TakeLink(TLink* link) {
  if (IsEmpty()) return Ref<Object>();
  Ref<TLink> l(link);  // held while it unlinks itself
  Ref<Object> v = l->value_;
  l->Unlink();
  return v;
}

Ref<Object> TList::TakeFirst() { return TakeLink(head_.next_); }
Ref<Object> TList::TakeLast() { return TakeLink(head_.prev_); }

int TList::Count() const {
  int n = 0;
  for (const TLink* l = head_.next_; l != &head_; l = l->next_) ++n;
  return n;
}

Ref<TListEnum> TList::Enumerate() { return MakeInstance<TListEnum>(this); }

TListEnum::TListEnum(TList* list) : list_(list), current_(list->head_.next_), nextWalk_(list->walks_) {
  if (nextWalk_) nextWalk_->prevWalk_ = this;
  list->walks_ = this;
}

TListEnum::~TListEnum() {
  if (prevWalk_) {
    prevWalk_->nextWalk_ = nextWalk_;
  } else {
    list_->walks_ = nextWalk_;
  }
  if (nextWalk_) nextWalk_->prevWalk_ = prevWalk_;
}

Ref<Object> TListEnum::NextValue() {
  if (!HasMore()) return Ref<Object>();
  Ref<Object> v = current_->value_;
  current_ = current_->next_;
  // Links and values lie scattered among other allocations, so each step of a walk would wait on
  // memory twice. The link just reached was fetched ahead by the step before; ask for the link after
  // it and for its value now, while the caller works on v. A prefetch never faults, even past the end.
  const TLink* c = current_;
  __builtin_prefetch(c->next_);
  __builtin_prefetch(c->value_.get());
  return v;
}

}  // namespace plat
