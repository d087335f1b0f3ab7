// The external sort engine: fixed-size items sorted in memory when they fit, otherwise written as sorted
// runs to the work file "SortWork.Tm1" in the current directory and merged (page links in memory or in
// "SortWork.Tm2"). The caller supplies the item size, an input procedure (calls SortPut per item), a
// less-than comparison and an output procedure (calls SortGet while SortFinished is false).
#pragma once

#include <cstdint>

using SortInputProc = void (*)();
using SortOutputProc = void (*)();
using SortLessFunc = bool (*)(const uint8_t* a, const uint8_t* b);

// The sort's result codes. The numbers are those ReportSortError and "Index sort failed: " show.
enum SortCode : int {
  kSortOk = 0,
  kSortNoMemory = 3,      // the work area cannot be set up
  kSortWriteError = 10,   // a write to a work file failed (disk full)
  kSortReadError = 11,    // a read from a work file failed
  kSortCreateError = 12,  // a work file cannot be created
};

// The result of the sort under way (or the last one): kSortOk while all is well. The input procedure
// reads it to stop early; the caller decides on the code SortItems returns.
extern SortCode SortResult;

SortCode SortItems(uint16_t itemSize, SortInputProc input, SortLessFunc less, SortOutputProc output);
void SortPut(const void* item);
bool SortFinished();
void SortGet(void* item);
bool SortOnDisk();
// The order of items that begin with a counted key string: the first sorts before the second when its
// string is less, comparing unsigned bytes over the common length and then the shorter first. A sort
// handed this function compares in line (same answers, no call per comparison).
bool SortKeyLess(const uint8_t* a, const uint8_t* b);
void ReportSortError();
// Gives the sorts' work memory back to the host. A sort keeps it for the next sort of the run; the
// caller releases it after the last one. Does nothing while a sort is under way.
void ReleaseSortMemory();
// Releases whatever a sort holds (after a run ended in the middle of one) and deletes the work files
// "SortWork.Tm1" and "SortWork.Tm2" where they exist, also those a killed run left. Reports nothing.
void RemoveSortWork();
