// Index search, insertion and deletion over the page stack. Every operation first cuts the caller's key
// variable to the index's key length. KeyFind, KeySearch and KeyNext answer DbOk false without looking
// while DatabaseOpen is off; KeyAdd and KeyDelete do not test it and clear the position.
#pragma once

#include <cstdint>

#include "keyed/index_file.h"
#include "keyed/page_stack.h"
#include "text/counted_string.h"

// DbOk true when an entry with exactly this key exists; the reference is that entry's.
void KeyFind(IndexFile& f, int32_t& reference, CountedString& key);
// DbOk true when an entry with this key or a larger one exists; key and reference then hold it.
void KeySearch(IndexFile& f, int32_t& reference, CountedString& key);
// The entry after the position (the first entry when there is none); DbOk false after the last one,
// which also clears the position.
void KeyNext(IndexFile& f, int32_t& reference, CountedString& key);
// DbOk false when an equal entry (KeyCompare 0) is present; nothing is added then.
void KeyAdd(IndexFile& f, int32_t reference, CountedString& key);
// DbOk false when no matching entry exists; on success reference holds the removed entry's reference.
void KeyDelete(IndexFile& f, int32_t& reference, CountedString& key);

// --- Test hooks ---
// What the in-page search found for a key.
struct PageSearchAnswer {
  bool found = false;
  int k = 0;   // the matching item when found
  int hi = 0;  // items below the key
};
// The in-page search of KeyAdd on a page image: with keysInOrder false the binary search every operation
// uses; with it true, the search for a page whose keys ascend as byte strings, which checks the last item
// first.
PageSearchAnswer PageSearchForTests(const PageImage& page, const CountedString& key, int32_t reference, bool duplicates,
                                    bool keysInOrder);
// Turns KeyAdd's append at the rightmost leaf (without the walk down) on or off; on by default.
void KeyAddAppendForTests(bool on);
