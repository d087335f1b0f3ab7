/*
 * Reads and builds nodelist and nodediff file names, and compares list days. ClassifyName knows
 * only the fixed upper-case NODELIST and NODEDIFF names. MatchPattern and NameForDay work from a
 * network's pattern, both finding the first "##" and taking it as three digits when a third '#'
 * follows. HeaderYear and HeaderDay pull a year and a day from a list's first line, and
 * DayIsAfter, DayEndingIn and ListIsNewer order days that wrap at the end of a year.
 */
#include "nlupdate/list_names.h"

#include <cstdio>

namespace nlupdate {

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

FileName ClassifyName(std::string_view name) {
  FileName f;
  // Only twelve-character names with the dot at 8 and an exact upper-case base are classified; a
  // lower-case name is kOther.
  if (name.size() != 12 || name[8] != '.') return f;
  const std::string_view base = name.substr(0, 8);
  FileKind kind = FileKind::kOther;
  if (base == "NODELIST") kind = FileKind::kList;
  if (base == "NODEDIFF") kind = FileKind::kDiff;
  if (kind == FileKind::kOther) return f;
  const char a = name[9], b = name[10], c = name[11];
  if (!IsDigit(b) || !IsDigit(c)) return f;
  // Three digits make a plain day: "NODELIST.362" gives day 362, while "000" or "367" give kOther.
  if (IsDigit(a)) {
    const int day = (a - '0') * 100 + (b - '0') * 10 + (c - '0');
    if (day < 1 || day > 366) return f;
    f.kind = kind;
    f.day = day;
    return f;
  }
  // Otherwise an upper-case letter marks a packed file: "NODEDIFF.Z03" gives letter 'Z' and
  // lastTwo 3.
  if (a < 'A' || a > 'Z') return f;
  f.kind = kind;
  f.packed = true;
  f.letter = a;
  f.lastTwo = (b - '0') * 10 + (c - '0');
  return f;
}

std::string ListName(int day) {
  char text[16];
  // day % 1000 keeps the extension at three digits.
  std::snprintf(text, sizeof text, "NODELIST.%03d", day % 1000);
  return text;
}

namespace {
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

PatternMatch MatchPattern(std::string_view pattern, std::string_view name) {
  PatternMatch m;
  const size_t at = pattern.find("##");
  if (at == std::string_view::npos) return m;
  const bool three = pattern.compare(at, 3, "###") == 0;
  const size_t width = three ? 3 : 2;
  const std::string_view head = pattern.substr(0, at), tail = pattern.substr(at + width);
  // Name and pattern must be the same length, so the day field sits at the same offset in both.
  if (name.size() != pattern.size()) return m;
  for (size_t i = 0; i < head.size(); ++i)
    if (Upper(name[i]) != Upper(head[i])) return m;
  for (size_t i = 0; i < tail.size(); ++i)
    if (Upper(name[at + width + i]) != Upper(tail[i])) return m;
  const std::string_view digits = name.substr(at, width);
  // In both widths, the last two characters of the field must be digits; for "##" they are the
  // whole field.
  if (!IsDigit(digits[width - 1]) || !IsDigit(digits[width - 2])) return m;
  const int lastTwo = (digits[width - 2] - '0') * 10 + (digits[width - 1] - '0');
  if (!three) {
    m.matched = true;
    m.lastTwo = lastTwo;
    return m;
  }
  // A "###" field with a digit first must be a day from 001 to 366. With a letter first it is a
  // packed name: "nodelist.a03" against "NODELIST.###" gives letter 'A' and lastTwo 3.
  if (IsDigit(digits[0])) {
    const int day = (digits[0] - '0') * 100 + lastTwo;
    if (day < 1 || day > 366) return m;
    m.matched = true;
    m.day = day;
    return m;
  }
  const char letter = Upper(digits[0]);
  if (letter < 'A' || letter > 'Z') return m;
  m.matched = true;
  m.packed = true;
  m.letter = letter;
  m.lastTwo = lastTwo;
  return m;
}

std::string NameForDay(std::string_view pattern, int day) {
  std::string name(pattern);
  const size_t at = name.find("##");
  if (at == std::string::npos) return name;
  char digits[8];
  if (name.compare(at, 3, "###") == 0) {
    // Day 233 gives "233" for "###" and "33" for "##", as in "tqwnet.d33".
    std::snprintf(digits, sizeof digits, "%03d", day % 1000);
    name.replace(at, 3, digits);
  } else {
    std::snprintf(digits, sizeof digits, "%02d", day % 100);
    name.replace(at, 2, digits);
  }
  return name;
}

int HeaderYear(std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i) {
    // Each comma is tried in turn. In "Friday, January 3, 1997" the first comma is followed by a
    // word and the second by 1997; a run of five digits is passed over.
    if (line[i] != ',') continue;
    size_t j = i + 1;
    while (j < line.size() && line[j] == ' ') ++j;
    size_t k = j;
    while (k < line.size() && IsDigit(line[k])) ++k;
    if (k - j == 4)
      return (line[j] - '0') * 1000 + (line[j + 1] - '0') * 100 + (line[j + 2] - '0') * 10 + (line[j + 3] - '0');
  }
  return 0;
}

int HeaderDay(std::string_view line) {
  static constexpr std::string_view kWords = "day number";
  // Only the first "day number", in any case, is looked at. If no day of 1 to 3 digits, from 1 to
  // 366, follows it, the result is 0 even when a later occurrence would do.
  for (size_t i = 0; i + kWords.size() <= line.size(); ++i) {
    bool same = true;
    for (size_t k = 0; k < kWords.size() && same; ++k) {
      char c = line[i + k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == kWords[k];
    }
    if (!same) continue;
    size_t j = i + kWords.size();
    while (j < line.size() && (line[j] == ' ' || line[j] == ':')) ++j;
    // Reading stops at four digits, so "Day number 1234" is seen as four digits and refused rather
    // than taken as 123.
    int day = 0, digits = 0;
    while (j < line.size() && IsDigit(line[j]) && digits < 4) {
      day = day * 10 + (line[j++] - '0');
      ++digits;
    }
    if (digits > 0 && digits <= 3 && day >= 1 && day <= 366) return day;
    return 0;
  }
  return 0;
}

bool DayIsAfter(int day, int base) {
  // The difference is brought into 0..365. Day 3 after base 362 gives (3 − 362) mod 366 = 7, so it
  // is later; the same day gives 0 and is not later.
  const int forward = ((day - base) % 366 + 366) % 366;
  return forward > 0 && forward < 183;
}

int DayEndingIn(int lastTwo, int after) {
  int d = after;
  for (int step = 0; step < 366; ++step) {
    // Days wrap from 366 to 1. lastTwo 3 after 362 steps through 363..366, 1, 2, 3 and gives 3;
    // after 100 it gives 103.
    d = d >= 366 ? 1 : d + 1;
    if (d % 100 == lastTwo) return d;
  }
  // Reached only for a lastTwo outside 0..99, since every two-digit ending occurs among days
  // 1..366.
  return 0;
}

bool ListIsNewer(const ListDate& a, const ListDate& b) {
  // With both years known, a later year wins whatever the days; a year of 0 on either side falls
  // back to the half-year rule.
  if (a.year != 0 && b.year != 0) return a.year != b.year ? a.year > b.year : a.day > b.day;
  return DayIsAfter(a.day, b.day);
}

}  // namespace nlupdate
