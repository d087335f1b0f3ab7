// The page cache below the page stack: changed pages reach the disk at a flush or close (or when the
// cache is full), in page order with neighbours joined into one write, and the file is byte for byte
// what the page stack alone writes; kept pages are read again without the disk; a short write names the
// first page that did not reach the disk.
#include "keyed/page_cache.h"

#include <gtest/gtest.h>

#include <optional>

#include "keyed_fixture.h"
#include "text/text_util.h"

namespace keyed_test {
namespace {

// Notes where every write lands: a positioned write passes through Seek first.
class WriteLog : public HostWrapper {
 public:
  using HostWrapper::HostWrapper;
  int64_t Seek(int h, int64_t o, int m, uint16_t* e) override {
    const int64_t r = HostWrapper::Seek(h, o, m, e);
    if (r >= 0) position_ = r;
    return r;
  }
  int32_t Write(int h, const void* b, uint32_t c, uint16_t* e) override {
    const int32_t n = HostWrapper::Write(h, b, c, e);
    if (n > 0) writes.push_back({position_, n});
    position_ += n > 0 ? n : 0;
    return n;
  }
  struct Span {
    int64_t offset;
    int32_t bytes;
  };
  std::vector<Span> writes;

 private:
  int64_t position_ = 0;
};

class PageCacheTest : public KeyedTest {
 protected:
  void TearDown() override {
    PageCacheSetPagesForTests(kPageCachePages);
    KeyedTest::TearDown();
  }
  // Adds keys 1..count (zero-padded, references 1000 + n) to a new L = 14 index.
  static void Build(IndexFile& f, const char* name, int count) {
    IndexCreate(f, name, 14, false);
    for (int i = 1; i <= count; ++i) {
      CountedString key(NumKey(i, 5));
      KeyAdd(f, 1000 + i, key);
    }
  }
};

// With any number of cached pages the file holds the same bytes as without the cache.
TEST_F(PageCacheTest, TheFileIsWhatThePageStackAloneWrites) {
  const int pageCounts[] = {0, 1, 7, kPageCachePages};
  std::vector<uint8_t> expected;
  for (int pages : pageCounts) {
    SCOPED_TRACE(pages);
    PageCacheSetPagesForTests(pages);
    IndexFile f;
    Build(f, "SAME.MGX", 3000);  // about 190 pages, four levels
    for (int i = 1; i <= 3000; i += 3) {
      CountedString key(NumKey(i, 5));
      int32_t ref = 0;
      KeyDelete(f, ref, key);
    }
    IndexClose(f);
    const std::vector<uint8_t> bytes = ReadFileBytes("SAME.MGX");
    if (expected.empty()) expected = bytes;
    EXPECT_EQ(bytes, expected);
  }
}

TEST_F(PageCacheTest, ChangedPagesWaitForTheFlushThenGoInPageOrderJoined) {
  WriteLog log(&fault_);
  std::optional<HostScope> logging(&log);
  IndexFile f;
  Build(f, "WAIT.MGX", 600);  // 37 pages and the header: every one of them changed
  const int32_t pages = DataLength(f.data);
  ASSERT_GT(pages, 30);
  ASSERT_EQ(log.writes.size(), 1u);  // the header of the new file, at once
  EXPECT_EQ(ReadFileBytes("WAIT.MGX").size(), 741u);
  IndexFlush(f);
  // Slots 0 .. N-1 are neighbours: one write from the start of the file.
  ASSERT_EQ(log.writes.size(), 2u);
  EXPECT_EQ(log.writes[1].offset, 0);
  EXPECT_EQ(log.writes[1].bytes, pages * 741);
  EXPECT_EQ(PageCacheEntriesForTests(), 0);
  // A full cache goes out in page order, neighbours joined, and starts again empty.
  PageCacheSetPagesForTests(8);
  int fullCaches = 0;
  for (int i = 601; i <= 1400; ++i) {
    log.writes.clear();
    CountedString key(NumKey(i, 5));
    KeyAdd(f, 1000 + i, key);
    ASSERT_LE(PageCacheEntriesForTests(), 8);
    if (log.writes.empty()) continue;
    ++fullCaches;
    for (size_t w = 0; w < log.writes.size(); ++w) {
      EXPECT_EQ(log.writes[w].offset % 741, 0);
      EXPECT_EQ(log.writes[w].bytes % 741, 0);
      if (w > 0) {
        EXPECT_GT(log.writes[w].offset, log.writes[w - 1].offset + log.writes[w - 1].bytes) << i;
      }
    }
  }
  EXPECT_GE(fullCaches, 4);
  IndexClose(f);
  logging.reset();
  IndexOpen(f, "WAIT.MGX", 14, false);
  std::vector<std::string> keys;
  int32_t ref = 0;
  CountedString key;
  for (KeyNext(f, ref, key); DbOk; KeyNext(f, ref, key)) keys.push_back(key.str());
  IndexClose(f);
  ASSERT_EQ(keys.size(), 1400u);
  EXPECT_EQ(keys.back(), NumKey(1400, 5));
}

TEST_F(PageCacheTest, KeptPagesAreReadAgainWithoutTheDisk) {
  IndexFile f;
  Build(f, "KEEP.MGX", 600);
  const int reads = fault_.Calls(Fault::Read);
  // Every page, twice over: five stack slots cannot hold them, the cache does.
  for (int round = 0; round < 2; ++round)
    for (int32_t page = 1; page < DataLength(f.data); ++page) PageFetch(f, page);
  EXPECT_EQ(fault_.Calls(Fault::Read), reads);
  IndexClose(f);
}

TEST_F(PageCacheTest, AShortWriteNamesTheFirstPageNotWritten) {
  IndexFile f;
  Build(f, "SHORT.MGX", 600);
  const int32_t pages = DataLength(f.data);
  fault_.Arm(Fault::WriteShort, 1);  // the joined write of slots 0 .. N-1 falls one byte short
  const Ended e = RunEnding([&] { IndexClose(f); });
  EXPECT_EQ(e.exitCode, 1);
  EXPECT_NE(e.report.find("File: SHORT.MGX\r\nRecord: " + std::to_string(pages - 1) + "\r\n"), std::string::npos)
      << e.report;
  Abandon(f);
}

}  // namespace
}  // namespace keyed_test
