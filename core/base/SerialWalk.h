#pragma once
// Walks over a list of subscribers that the subscribers may change while
// they are called. Each entry carries a serial, ascending in list order (an
// entry is appended with the next serial; removal keeps the order), so a
// walk finds its next entry by serial, not by position: every entry listed
// when the walk began and not removed before its turn is visited once, and
// entries added meanwhile (serials above `last`) are not.
//
// The entry passed to visit is valid only until the list changes: a visitor
// copies what it calls before calling it.

#include <algorithm>
#include <cstdint>

// Oldest first, the entries with serials up to last.
template <class Entries, class Visit> void WalkBySerial(Entries &entries, uint64_t last, Visit visit) {
  uint64_t done = 0;
  for (;;) {
    const auto next = std::upper_bound(entries.begin(), entries.end(), done,
                                       [](uint64_t serial, const auto &e) { return serial < e.serial; });
    if (next == entries.end() || next->serial > last) return;
    done = next->serial;
    visit(*next);
  }
}

// Newest first, the entries with serials below below; visit returns false
// to end the walk.
template <class Entries, class Visit> void WalkBySerialNewestFirst(Entries &entries, uint64_t below, Visit visit) {
  for (;;) {
    auto next = std::lower_bound(entries.begin(), entries.end(), below,
                                 [](const auto &e, uint64_t serial) { return e.serial < serial; });
    if (next == entries.begin()) return;
    --next;
    below = next->serial;
    if (!visit(*next)) return;
  }
}
