#include "index/index_build.h"

#include <array>
#include <string>

#include "dos/console.h"
#include "dos/file.h"
#include "frame/colours.h"
#include "frame/run.h"
#include "frame/run_report.h"
#include "frame/system_file.h"
#include "index/key_files.h"
#include "index/sort.h"
#include "keyed/compiled_files.h"
#include "keyed/compiled_set.h"
#include "keyed/engine.h"
#include "keyed/index_file.h"
#include "text/text_util.h"

namespace {

// The index being written by an output procedure, and the stamp the node index gets once it is closed.
IndexFile g_index;
const DatabaseStamp* g_stamp = nullptr;

// Reads a temporary key file back into the sort. failureTestPerRecord: the node file tests the sort's
// result after every record, the user file after every block.
void FeedSort(KeyFileId id, int recordSize, const char* readingText, const char* sortingText,
              bool failureTestPerRecord) {
  ConClrEol();
  ConWrite(readingText);
  auto discard = [id] {
    if (id == KeyFileId::Node) {
      DiscardNodeKeys();
    } else {
      DiscardUserKeys();
    }
  };
  // A file that cannot be read back whole would give an index with entries missing: that is a failed
  // sort, like a failed read of the sort's own work file.
  uint32_t recordsRead = 0;
  bool readFailed = !KeyFileRewind(id);
  while (!readFailed) {
    const uint8_t* records = nullptr;
    const int n = KeyFileReadBlock(id, &records);
    if (n < 0) readFailed = true;
    if (n <= 0) break;
    for (int i = 0; i < n; ++i) {
      SortPut(records + static_cast<size_t>(i) * static_cast<size_t>(recordSize));
      if (failureTestPerRecord && SortResult != kSortOk) break;
    }
    recordsRead += static_cast<uint32_t>(n);
    if (SortResult != kSortOk) break;
  }
  // A file that cannot be read back is a failed read, as one of the sort's own work file.
  if (SortResult == kSortOk && (readFailed || recordsRead != KeyFileRecordsAdded(id))) SortResult = kSortReadError;
  if (SortResult != kSortOk) {
    discard();
    ReportSortError();
    return;
  }
  discard();
  ConClrEol();
  ConWrite(sortingText);
  ConWrite(SortOnDisk() ? "(disk)\r" : "(memory)\r");
  RunLog(LogMark::kDetail, std::string(sortingText) + (SortOnDisk() ? "on disk (runs merged)" : "in memory") + ", " +
                               std::to_string(recordsRead) + " records");
}

void NodeInput() { FeedSort(KeyFileId::Node, kNodeKeyRecordSize, "\rReading index\r", "Sorting index ", true); }
void UserInput() { FeedSort(KeyFileId::User, kUserKeyRecordSize, "\rReading userlist\r", "Sorting userlist ", false); }

// The index is written under its staged name; the compile driver puts the whole set in place once every
// member is complete (compiled_set.h). A run that ends while the index is being written (the engine's
// fatal report, a break) leaves the file in place untouched; the driver removes the staged one.
struct StagedIndex {
  ~StagedIndex() {
    if (g_index.data.handle != kNoHandle) FileClose(g_index.data.handle);
    g_index.data.handle = kNoHandle;
  }
};

// Loads the sorted records into a new index, each key with its record's SourceRef as data reference.
// With a stamp (the node index), the index takes it into record 0 with its last header write, unless a
// failed sort cut the index short: such an index gets no stamp (and is not put in place). A stamp that is
// not written whole ends the run as any other failed write of the index does, and the files in place stay.
void LoadIndex(const CompiledFile& file, const char* writingText, int recordSize, const DatabaseStamp* stamp) {
  ConClrEol();
  ConWrite(writingText);
  StagedIndex building;
  const uint8_t keyLength = file.keyLength;
  IndexCreate(g_index, InNodelistDir(file.staged), keyLength, file.duplicates);
  uint8_t item[kUserKeyRecordSize] = {};
  uint32_t added = 0;
  CountedString key(keyLength);  // one key variable for the whole load: each record's key replaces the last
  while (!SortFinished()) {
    SortGet(item);
    if (SortResult != kSortOk) break;  // a failed read of the sort's work file ends the output early
    key.Assign(std::string_view(reinterpret_cast<const char*>(item + 1), keyLength));
    KeyAdd(g_index, static_cast<int32_t>(RecordSourceRef(item, recordSize)), key);
    // A node key that is already present is not indexed again; the build goes on.
    if (DbOk) ++added;
  }
  if (stamp != nullptr && SortResult == kSortOk) {
    const std::array<uint8_t, kStampBlockSize> block = StampBlock(*stamp);
    IndexCloseWithHeaderBytes(g_index, kStampBlockOffset, block.data(), kStampBlockSize);
  } else {
    IndexClose(g_index);
  }
  if (SortResult == kSortOk) StagedMemberComplete(file);
  RunLog(LogMark::kDetail, std::string(file.name) + ": " + std::to_string(added) + " entries");
}

void NodeOutput() {
  LoadIndex(kNodeIndexFile, "Writing index\r", kNodeKeyRecordSize, g_stamp);
  ConClrEol();
}

void UserOutput() {
  LoadIndex(kUserIndexFile, "Writing userlist\r", kUserKeyRecordSize, nullptr);
  ConClrEol();
}

}  // namespace

SortCode BuildIndexes(const DatabaseStamp& stamp) {
  // Both files are written out before either sort starts: a file that has missed records (a failed
  // creation or write, also one at this last flush) must not replace a good index with a short one.
  FlushNodeKeys();
  FlushUserKeys();
  if (KeyFileFailed(KeyFileId::Node) || KeyFileFailed(KeyFileId::User)) {
    DiscardNodeKeys();
    DiscardUserKeys();
    TakeKeyFileAbort();  // taken care of here
    ConClrEol();
    TextAttr = ErrorColour();
    ConWriteLn("The nodelist indexes have not been updated.");
    RunLog(LogMark::kError, "Temporary key files not written: the nodelist indexes have not been updated.");
    // As a sort that could not write its work file: nothing after the build runs.
    SortResult = kSortWriteError;
    return kSortWriteError;
  }

  g_stamp = &stamp;
  SortCode result = SortItems(kNodeKeyRecordSize, NodeInput, SortKeyLess, NodeOutput);
  if (result == kSortOk) {
    result = SortItems(kUserKeyRecordSize, UserInput, SortKeyLess, UserOutput);
  }
  g_stamp = nullptr;
  ReleaseSortMemory();
  // Whatever the sorts did, the temporary files are gone afterwards (a sort that could not set up its
  // work area never called the input procedure).
  DiscardNodeKeys();
  DiscardUserKeys();
  if (result != kSortOk) {
    SortResult = result;
    ConClrEol();
    TextAttr = ErrorColour();
    ConWrite("Index sort failed: ");
    ConWrite(NumberText(static_cast<uint16_t>(result)).view());
    ConWriteLn();
    RunLog(LogMark::kError, "Index sort failed: " + NumberText(static_cast<uint16_t>(result)).str());
  }
  return result;
}

void ResetIndexState() {
  SortResult = kSortOk;
  DiscardNodeKeys();
  DiscardUserKeys();
  TakeKeyFileAbort();
  g_stamp = nullptr;
}
