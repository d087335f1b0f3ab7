// The compiled file set: opening and closing as one unit, its failure messages and ends, the stamp.
#include "keyed/file_set.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "control/lookup_fixture.h"
#include "keyed/btree.h"
#include "keyed/page_cache.h"
#include "keyed/page_stack.h"
#include "keyed/stamp.h"

namespace lookup_test {
namespace {

namespace fs = std::filesystem;

// Each test starts from a freshly compiled set plus a database holding one own record. The test
// exit handler is installed only for the test's length, so failures show up as exit codes rather
// than ending the test binary.
class FileSetTest : public LookupTest {
 protected:
  void SetUp() override {
    LookupTest::SetUp();
    InstallExitHandlerForTests(true);
    Compile();
    WriteDatabase({OwnRecord(2, 270, 50, "Own_Er", "1")});
  }
  void TearDown() override {
    InstallExitHandlerForTests(false);
    LookupTest::TearDown();
  }

 public:
  // Rewrites the stamp bytes of the node index at 256 (extension) and 260 (version).
  void SetStamp(const std::string& extension, uint8_t major, uint8_t minor) {
    // For example, SetStamp("pvt", 2, 3) writes 3, 'p', 'v', 't', 2, 3 into bytes 256 to 261; an
    // empty extension writes length 0 and three zero bytes.
    std::string index = Read("NodeList.Mgx");
    index[256] = static_cast<char>(extension.size());
    for (size_t i = 0; i < 3; ++i) index[257 + i] = i < extension.size() ? extension[i] : '\0';
    index[260] = static_cast<char>(major);
    index[261] = static_cast<char>(minor);
    Write("NodeList.Mgx", index);
  }
};

TEST_F(FileSetTest, RequiredMembersEndTheRunWithTheirMessage) {
  struct Case {
    const char* what;
    std::function<void(FileSetTest&)> damage;
    std::string message;  // empty: the set opens
  };
  const std::vector<Case> cases = {
      {"no node index", [](FileSetTest& t) { fs::remove(t.Path("NodeList.Mgx")); }, "Can't open the nodelist index."},
      {"database not openable beside a nodelist source", [](FileSetTest& t) { t.MakeReadOnly("mgnode.mga"); },
       "Can't open the compiled nodelist."},
      {"database not openable, the private list the only source",
       [](FileSetTest& t) {
         t.MakeReadOnly("mgnode.mga");
         // With the private list named as the only source, a database that cannot be opened no
         // longer stops the set from opening.
         t.SetStamp("pvt", 2, 3);
       },
       ""},
      {"no dial table records", [](FileSetTest& t) { fs::remove(t.Path("PHONE.MGA")); }, "Can't open phone index."},
      {"no dial table index", [](FileSetTest& t) { fs::remove(t.Path("PHONE.MGX")); }, "Can't open phone index."},
      {"user index not openable", [](FileSetTest& t) { t.MakeReadOnly("UserList.Mgx"); },
       "Can't open the userlist index."},
      {"no user index", [](FileSetTest& t) { fs::remove(t.Path("UserList.Mgx")); }, ""},
      {"no database", [](FileSetTest& t) { fs::remove(t.Path("mgnode.mga")); }, ""},
      {"never stamped: no source and no version test", [](FileSetTest& t) { t.SetStamp("", 0, 0); }, ""},
      {"stamp version 2.2", [](FileSetTest& t) { t.SetStamp("123", 2, 2); }, ""},
  };
  // A pristine copy is restored before every case, so the damage from one case never carries into
  // the next.
  const std::string good = dir_ + ".good";
  fs::copy(dir_, good, fs::copy_options::recursive);
  for (const Case& c : cases) {
    fs::remove_all(dir_);
    fs::copy(good, dir_, fs::copy_options::recursive);
    c.damage(*this);
    // Reading the screen once discards earlier output, so the read after WithSet holds only this
    // case's messages.
    Screen();
    const int code = WithSet([] {});
    const std::string screen = Screen();
    if (c.message.empty()) {
      // -1 means the set opened and the body ran; 1 is the exit code of an ended run.
      EXPECT_EQ(code, -1) << c.what << "\n" << screen;
    } else {
      EXPECT_EQ(code, 1) << c.what;
      // Each message must be followed directly by " Program aborted" on the same line.
      EXPECT_NE(screen.find(c.message + " Program aborted\n"), std::string::npos) << c.what << "\n" << screen;
    }
  }
  fs::remove_all(good);
}

TEST_F(FileSetTest, AForeignStampOrAMissingSourceEndThroughTheReport) {
  struct Case {
    uint8_t major, minor;
    bool removeSource;
    std::string report;
  };
  // Stamps 2.5 and 3.0 fail the version test, while 2.2 and 2.3 open in the test above. With the
  // source removed, the report names it, with record 0.
  const std::vector<Case> cases = {
      {2, 5, false, "Error 1006: Incompatible database format."},
      {3, 0, false, "Error 1006: Incompatible database format."},
      {2, 3, true, "Error 0\r\n\r\nFile: Nodelist.123\r\nRecord: 0\r\n"},
  };
  // The source text is kept so each case can restore it after removing it.
  const std::string list = Read("NODELIST.123");
  for (const Case& c : cases) {
    SetStamp("123", c.major, c.minor);
    if (c.removeSource) fs::remove(Path("NODELIST.123"));
    EXPECT_EQ(WithSet([] {}), 1);
    EXPECT_NE(Read("sys/TACCESS.ERR").find(c.report), std::string::npos) << Read("sys/TACCESS.ERR");
    Write("NODELIST.123", list);
    fs::remove(Path("sys/TACCESS.ERR"));
  }
}

TEST_F(FileSetTest, CloseRewritesTheStampAndLeavesTheDialTableAlone) {
  // Fifty bytes from 256 cover the stamp. Closing rewrites them, so equality shows the rewrite
  // reproduces the same stamp.
  const std::string stampBefore = Read("NodeList.Mgx").substr(256, 50);
  const std::string dialData = Read("PHONE.MGA");
  const std::string dialIndex = Read("PHONE.MGX");
  // Without a user index the set still opens, with UserIndexOpen false, and closing must not
  // create the file.
  fs::remove(Path("UserList.Mgx"));
  ASSERT_EQ(WithSet([] {
              EXPECT_TRUE(DatabaseOpen);
              EXPECT_TRUE(FileSet.InternalDbOpen);
              EXPECT_TRUE(FileSet.NodelistSourceOpen);
              EXPECT_FALSE(FileSet.UserIndexOpen);
              EXPECT_FALSE(FileSet.PrivateListOpen);
            }),
            -1);
  EXPECT_EQ(Read("NodeList.Mgx").substr(256, 50), stampBefore);
  EXPECT_EQ(Read("PHONE.MGA"), dialData);
  EXPECT_EQ(Read("PHONE.MGX"), dialIndex);
  EXPECT_FALSE(Exists("UserList.Mgx"));
}

TEST_F(FileSetTest, CloseLeavesNoPageOfTheDialIndexBehind) {
  ASSERT_EQ(WithSet([] {
              CountedString key("5551234");
              int32_t reference = 0;
              KeySearch(FileSet.DialIndex, reference, key);  // brings its pages into the slots and the cache
            }),
            -1);
  // After close, no page slot belongs to the dial index and the page cache is empty.
  for (int slot = 1; slot <= kPageSlots; ++slot) EXPECT_NE(PageSlotOwnerForTests(slot), &FileSet.DialIndex) << slot;
  EXPECT_EQ(PageCacheEntriesForTests(), 0);
}

TEST_F(FileSetTest, StagedNamesOpenTheStagedFilesAndTheSourcesInPlace) {
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{{"NodeList.Mgx", "NodeList.New"},
                                                                                 {"UserList.Mgx", "UserList.New"},
                                                                                 {"PHONE.MGA", "PHONE.NWA"},
                                                                                 {"PHONE.MGX", "PHONE.NWX"},
                                                                                 {"mgnode.mga", "mgnode.new"}})
    fs::rename(Path(from), Path(to));
  // Every compiled member is renamed to its staged name first, so any read of a live name would
  // fail to find a file.
  FileSetChooseNames(FileSetNames::Staged);
  EXPECT_EQ(FileSetMemberPath(kNodeIndexFile), Path("NodeList.New"));
  // The private list keeps its usual name, since sources open in place.
  EXPECT_EQ(FileSetMemberPath(kPrivateListFile), Path("MGNET.PVT"));
  bool found = false;
  const NodeRecord r = Lookup(2, 270, 17, 0, false, &found);
  EXPECT_TRUE(found);
  EXPECT_EQ(r.Name, "Sunny BBS");
  // The live index name is never recreated by opening the staged set.
  EXPECT_FALSE(Exists("NodeList.Mgx"));
  DatabaseStamp stamp;
  // The stamp read from the staged index still names source extension "123".
  StampReadFrom(CountedString(Path("NodeList.New")), stamp);
  EXPECT_EQ(stamp.SourceExtension, "123");
}

}  // namespace
}  // namespace lookup_test
