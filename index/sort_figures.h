// Figures of the most recent sort: the shape of its work area, the runs and pages it wrote, the merge
// passes it made and where it kept the page links. The engine only writes them; tests and the benchmark
// read them to see which path a sort took.
#pragma once

#include <cstdint>

struct SortFigures {
  uint32_t itemsInMemory = 0;  // M: items the work area holds (P x N)
  uint32_t pageCount = 0;      // P: page buffers
  uint32_t itemsPerPage = 0;   // N
  uint32_t runs = 0;           // runs written to the work file
  uint32_t pagesWritten = 0;   // pages of the work file
  uint32_t mergePasses = 0;    // passes made before the output phase
  bool linkFile = false;       // page links kept in "SortWork.Tm2" rather than in memory
};

extern SortFigures LastSortFigures;

// The largest size, in bytes, either work file may reach. The file layer positions with signed 32-bit
// offsets, so a run that would carry the work file beyond this fails as a full disk (code 10).
// Tests lower it to reach that end with few items.
extern int64_t SortWorkFileLimit;
