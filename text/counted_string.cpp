/*
 * Out-of-line edits of CountedString; each keeps length_ between 0 and capacity_ by cutting counts
 * and positions.
 */
#include "text/counted_string.h"

#include <algorithm>
#include <cstring>

void CountedString::SetLength(int n) {
  if (n < 0) n = 0;
  if (n > capacity_) n = capacity_;
  // Growing from 3 to 5 blanks indices 3 and 4; kept characters stay.
  for (int i = length_; i < n; ++i) chars_[static_cast<size_t>(i)] = ' ';
  length_ = n;
}

void CountedString::Assign(std::string_view text) {
  const int n = static_cast<int>(std::min<size_t>(text.size(), static_cast<size_t>(capacity_)));
  // memmove, as text may lie inside this object's own characters (s = s.view().substr(1)).
  if (n > 0) std::memmove(chars_.data(), text.data(), static_cast<size_t>(n));
  length_ = n;
}

void CountedString::Append(std::string_view text) {
  const int room = capacity_ - length_;
  // Text beyond the free room is dropped.
  const int n = static_cast<int>(std::min<size_t>(text.size(), static_cast<size_t>(room > 0 ? room : 0)));
  if (n > 0) std::memmove(chars_.data() + length_, text.data(), static_cast<size_t>(n));
  length_ += n;
}

void CountedString::Delete(int pos, int count) {
  if (pos < 0 || pos >= length_ || count <= 0) return;
  if (count > length_ - pos) count = length_ - pos;
  std::memmove(chars_.data() + pos, chars_.data() + pos + count, static_cast<size_t>(length_ - pos - count));
  length_ -= count;
}
