// The external sort engine: fixed-size items sorted in memory when they fit, otherwise written as sorted
// runs to the work file "SortWork.Tm1" in the current directory and merged (page links in memory or in
// "SortWork.Tm2"). The caller supplies the item size, an input procedure (calls SortPut per item), a
// less-than comparison and an output procedure (calls SortGet while SortFinished is false).
#pragma once

#include <cstdint>

using SortInputProc = void (*)();
using SortOutputProc = void (*)();
using SortLessFunc = bool (*)(const uint8_t* a, const uint8_t* b);

// Result codes: 0 all well, 3 work area cannot be set up, 10 write failed (disk full), 11 read failed,
// 12 work file cannot be created.
extern int SortResult;

int SortItems(uint16_t itemSize, SortInputProc input, SortLessFunc less, SortOutputProc output);
void SortPut(const void* item);
bool SortFinished();
void SortGet(void* item);
bool SortOnDisk();
// The order of items that begin with a counted key string: the first sorts before the second when its
// string is less, comparing unsigned bytes over the common length and then the shorter first. A sort
// handed this function compares in line (same answers, no call per comparison).
bool SortKeyLess(const uint8_t* a, const uint8_t* b);
void ReportSortError();
