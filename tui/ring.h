// Rings: the circular, doubly linked lists of heap records the toolkit keeps (text lists, dialog
// controls, the menus and each menu's items). A record has `Next` and `Prev`; a ring of one
// record links to itself, and an empty ring is a null first pointer.
//
//   RingAppend   links a record in after the last one
//   RingFree     deletes every record of a ring
//   RingCount    how many records a ring holds
//   RingOf       for (Record* r : RingOf(first)) visits each record once, from `first` on
#pragma once

namespace tui {

// The last record is first->Prev; the form with `last` also keeps a caller's last pointer.
template <typename Record>
void RingAppend(Record*& first, Record* record) {
  if (first == nullptr) {
    first = record->Next = record->Prev = record;
    return;
  }
  Record* last = first->Prev;
  record->Prev = last;
  record->Next = first;
  last->Next = record;
  first->Prev = record;
}

template <typename Record>
void RingAppend(Record*& first, Record*& last, Record* record) {
  RingAppend(first, record);
  last = record;
}

template <typename Record>
void RingFree(Record*& first, Record*& last) {
  if (first != nullptr) {
    Record* record = first;
    do {
      Record* next = record->Next;
      delete record;
      record = next;
    } while (record != first);
  }
  first = last = nullptr;
}

template <typename Record>
int RingCount(const Record* first) {
  if (first == nullptr) return 0;
  int count = 0;
  const Record* record = first;
  do {
    ++count;
    record = record->Next;
  } while (record != first);
  return count;
}

template <typename Record>
class RingOf {
 public:
  explicit RingOf(Record* first) : first_(first) {}

  class Iterator {
   public:
    Iterator(Record* at, Record* first) : at_(at), first_(first) {}
    Record* operator*() const { return at_; }
    Iterator& operator++() {
      at_ = at_->Next == first_ ? nullptr : at_->Next;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return at_ != other.at_; }

   private:
    Record* at_;
    Record* first_;
  };

  Iterator begin() const { return Iterator(first_, first_); }
  Iterator end() const { return Iterator(nullptr, first_); }

 private:
  Record* first_;
};

}  // namespace tui
