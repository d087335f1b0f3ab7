// The page cache: a write-back cache of index file pages between the page stack and the disk.
//
// An index file's record layer (RecordGet, RecordPut on a DataFile marked `cached`) goes through it: a
// page written is kept here and reaches the disk later; a page read from the disk is kept for the next
// read. Either way the bytes are the same as the disk would give, so the page stack above, with its five
// slots and their replacement order, sees exactly what it saw without the cache.
//
// Writing: when the cache is full, every changed page is written, in order of file and page number, with
// neighbouring pages of one file joined into one write, and the cache is emptied. Before an index file is
// closed or flushed its changed pages are written the same way and its pages dropped, so the file on disk
// is complete before a rename, the stamp or any other handle sees it.
//
// A failed or short write ends the run through DatabaseFatal, naming the first page that did not reach
// the disk. A run that ends otherwise (a fatal error, a break) leaves the changed pages unwritten, as the
// page stack leaves its own: nothing here is written on the way out.
//
// Invariants:
//  - at most one entry per file and record; an entry holds the record's whole bytes (recordSize of its file);
//  - an entry of a file exists only while that file is open: it is dropped when the file is created,
//    opened, closed or flushed, and every entry when the page stack is reset.
#pragma once

#include <cstdint>

#include "keyed/data_file.h"

constexpr int kPageCachePages = 256;

// The cached bytes of the record, when the cache holds them. REQUIRES: f.cached.
bool PageCacheRead(const DataFile& f, int32_t record, void* buffer);
// Keeps a record as read from the disk (unchanged). REQUIRES: f.cached, record within the file's range.
void PageCacheKeep(DataFile& f, int32_t record, const void* buffer);
// Takes a record's new bytes, which reach the disk later; false when the cache holds no pages (the caller
// writes them itself). REQUIRES: f.cached, record within the file's range.
bool PageCacheWrite(DataFile& f, int32_t record, const void* buffer);
// Writes the file's changed records and drops all of its entries (before a close or flush).
void PageCacheWriteFile(DataFile& f);
// Drops the file's entries without writing them.
void PageCacheDropFile(const DataFile& f);
// Drops every entry without writing (page stack reset).
void PageCacheDropAll();

// --- Test hooks ---
// Sets how many pages the cache holds (0 to kPageCachePages; 0: every record goes straight to the disk).
// Drops every entry first.
void PageCacheSetPagesForTests(int pages);
int PageCacheEntriesForTests();
