#include "index/index_build.h"

#include <string>

#include "dos/console.h"
#include "dos/file.h"
#include "frame/run.h"
#include "frame/run_report.h"
#include "frame/system_file.h"
#include "index/key_files.h"
#include "index/sort.h"
#include "keyed/compiled_files.h"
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

// The index is written under a name of its own and takes the place of the old one only when it is
// complete: a full disk or a failed write while it is built ends the run (through the engine's fatal
// report) with the old index still in place, and the unfinished file is removed on the way out.
class NewIndexFile {
 public:
  explicit NewIndexFile(const char* name) : path_(InNodelistDir(name)) {}
  ~NewIndexFile() {
    if (!done_) {
      if (g_index.data.handle != kNoHandle) FileClose(g_index.data.handle);
      g_index.data.handle = kNoHandle;
      char path[256];
      MakeAsciiz(path_, path);
      FileDelete(path);
    }
  }
  const CountedString& path() const { return path_; }
  // The file is complete: it stays under its staged name until the whole set is put in place.
  void Keep() { done_ = true; }

 private:
  CountedString path_;
  bool done_ = false;
};

// Loads the sorted records into a new index, each key with its record's SourceRef as data reference.
void LoadIndex(const CompiledFile& file, const char* writingText, int recordSize) {
  ConClrEol();
  ConWrite(writingText);
  NewIndexFile building(file.staged);
  const uint8_t keyLength = file.keyLength;
  IndexCreate(g_index, building.path(), keyLength, file.duplicates);
  uint8_t item[kUserKeyRecordSize] = {};
  uint32_t added = 0;
  while (!SortFinished()) {
    SortGet(item);
    if (SortResult != kSortOk) break;  // a failed read of the sort's work file ends the output early
    CountedString key(std::string_view(reinterpret_cast<const char*>(item + 1), keyLength));
    KeyAdd(g_index, static_cast<int32_t>(RecordSourceRef(item, recordSize)), key);
    // A node key that is already present is not indexed again; the build goes on.
    if (DbOk) ++added;
  }
  IndexClose(g_index);
  building.Keep();
  RunLog(LogMark::kDetail, std::string(file.name) + ": " + std::to_string(added) + " entries");
}

void NodeOutput() {
  LoadIndex(kNodeIndexFile, "Writing index\r", kNodeKeyRecordSize);
  // An index cut short by a failed sort gets no stamp: it then reads back without a source extension,
  // so the next run compiles again instead of taking the incomplete index for a current one.
  if (SortResult == kSortOk) StampWriteTo(InNodelistDir(kNodeIndexFile.staged), *g_stamp);
  ConClrEol();
}

void UserOutput() {
  LoadIndex(kUserIndexFile, "Writing userlist\r", kUserKeyRecordSize);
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
    TextAttr = ColourTable[3];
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
  // Whatever the sorts did, the temporary files are gone afterwards (a sort that could not set up its
  // work area never called the input procedure).
  DiscardNodeKeys();
  DiscardUserKeys();
  if (result != kSortOk) {
    SortResult = result;
    ConClrEol();
    TextAttr = ColourTable[3];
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
