// Names and days of nodelists and nodediffs.
//
// A list's day number is the extension of its name: NODELIST.362 is the list of day 362, NODEDIFF.003
// turns the list before it into the list of day 003. Packed files carry a letter and the day's last
// two digits: NODEDIFF.Z03, NODELIST.A03 (the letter names the archiver: A ARC, Z ZIP, J ARJ, L LHA …).
//
// Day numbers run from 1 to 366 and start again each year. A day is later than another when it lies
// less than half a year after it, counted round the end of the year (003 is later than 362). Two lists
// whose first lines both name a year (";A FidoNet Nodelist for Friday, January 3, 1997 -- …") are
// ordered by year and then by day instead.
#pragma once

#include <string>
#include <string_view>

namespace nlupdate {

enum class FileKind { kOther, kList, kDiff };

struct FileName {
  FileKind kind = FileKind::kOther;
  bool packed = false;
  char letter = 0;  // packed: the extension's letter, upper case
  int day = 0;      // plain: the day number (1..366)
  int lastTwo = 0;  // packed: the day's last two digits
};

// Classifies a file name as a directory search reports it (upper case 8.3): NODELIST.ddd, NODEDIFF.ddd
// (ddd from 001 to 366), NODELIST.Xnn, NODEDIFF.Xnn; anything else is kOther.
FileName ClassifyName(std::string_view name);

// The name of the list of a day: "NODELIST.003".
std::string ListName(int day);

// A file name held against a network's name pattern ("NODELIST.###", "tqwnet.d##"): "###" stands for
// a day number from 001 to 366, "##" for a day's last two digits; every other character for itself, in
// any case. A "###" pattern also matches its packed names, a letter and the last two digits
// ("NODELIST.A03", the letter naming the archiver).
struct PatternMatch {
  bool matched = false;
  bool packed = false;  // a letter name
  char letter = 0;      // packed: the letter, upper case
  int day = 0;          // "###" plain: the day number
  int lastTwo = -1;     // "##", or packed: the last two digits
};
PatternMatch MatchPattern(std::string_view pattern, std::string_view name);
// The name a pattern gives a day: "###" as three digits, "##" as the last two ("tqwnet.d33").
std::string NameForDay(std::string_view pattern, int day);

// The year a list's first line names: the first number of four digits after a comma (", 1996"); 0 when
// there is none.
int HeaderYear(std::string_view firstLine);
// The day a first line names ("Day number 362"); 0 when it names none.
int HeaderDay(std::string_view firstLine);

// True when day lies after base by less than half a year (183 days), counted round the year's end.
bool DayIsAfter(int day, int base);
// The first day after `after` whose number ends in the two digits (0..99), counted round the year's end.
int DayEndingIn(int lastTwo, int after);

// A list's place in time: its day and the year its first line names (0: none).
struct ListDate {
  int day = 0;
  int year = 0;
};
// True when a is a later list than b: by year and day when both name a year, else by DayIsAfter.
bool ListIsNewer(const ListDate& a, const ListDate& b);

}  // namespace nlupdate
