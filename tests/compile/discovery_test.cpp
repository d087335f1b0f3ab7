// Nodelist discovery and the freshness check: the candidate rule, the newest file, every outcome of the
// date and stamp comparison (file times set in the test), the F and C switches and the answers.
#include "compile/discovery.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "compile_fixture.h"
#include "keyed/engine.h"
#include "text/command_line.h"

namespace compile_test {
namespace {

// Even, because DOS file times count in two-second steps; every offset added below is even as
// well, so the times set keep their exact value.
constexpr long kT = 1000000000;  // a Sunday in 2001, an even number of seconds

// An empty index of the key length: the header page alone (no free page, no root).
std::string EmptyIndex(int keyLength) {
  // 32 entries of key length plus 9 bytes, plus 5: 741 bytes for the 14-byte node key, 1061 for
  // the 24-byte user key.
  std::string image(static_cast<size_t>(32 * (keyLength + 9) + 5), '\0');
  for (int i = 0; i < 4; ++i) image[static_cast<size_t>(i)] = '\xff';  // the free chain is empty
  // Bytes 12 and 13 hold the image size low byte first, which is the page size: 741 gives 0xE5
  // then 0x02.
  image[12] = static_cast<char>(image.size() & 0xFF);
  image[13] = static_cast<char>(image.size() >> 8);
  return image;
}

// An empty dial table: the header record alone.
std::string EmptyDialTable() {
  // A 49-byte header with the same layout: free chain at 0, size at 12.
  std::string image(49, '\0');
  for (int i = 0; i < 4; ++i) image[static_cast<size_t>(i)] = '\xff';
  image[12] = 49;
  return image;
}

// An empty node index with its stamp: the extension at 256 and version 2.3 at 260.
std::string StampedIndex(const std::string& extension) {
  std::string image = EmptyIndex(14);
  // A length byte at 256, then at most three extension characters.
  image[256] = static_cast<char>(extension.size());
  for (size_t i = 0; i < extension.size() && i < 3; ++i) image[257 + i] = extension[i];
  // Version 2.3; the damaged-index test changes the byte at 261 to get a foreign version.
  image[260] = 2;
  image[261] = 3;
  return image;
}

class DiscoveryTest : public CompileDirTest {
 public:
  // Writes the content first, then sets its modification time.
  void File(const std::string& name, long time, const std::string& content = "x") {
    Write(name, content);
    SetTime(name, time);
  }
  // The compiled state of a nodelist 123 compiled at kT + 100 with a control file processed.
  void CurrentSet() {
    // Source at kT, indexes 100 seconds later, control file (kT+50) older than the dial table
    // (kT+60): nothing is out of date.
    File("NODELIST.123", kT);
    File("NODELIST.MGX", kT + 100, StampedIndex("123"));
    File("USERLIST.MGX", kT + 100, EmptyIndex(24));
    File("MGNODE.CTL", kT + 50);
    File("PHONE.MGA", kT + 60, EmptyDialTable());
  }
  // Runs the check; the plan it gave is kept in plan_.
  bool Decide() {
    plan_ = CompilePlan{};
    EXPECT_EQ(RunCatchingEnd([&] { plan_ = DecideCompile(); }), -1);
    return plan_.Proceed;
  }
  CompilePlan plan_;
};

TEST_F(DiscoveryTest, FindNewestFileTakesTheNewestCandidate) {
  // Only digit extensions and P followed by digits are candidates here: A23, BAK and MGX are newer
  // yet ignored, and so is the directory NODELIST.999.
  File("NODELIST.123", kT);
  File("NODELIST.P23", kT + 10);
  File("NODELIST.A23", kT + 20);
  File("NODELIST.BAK", kT + 30);
  File("NODELIST.MGX", kT + 40);
  File("NODELIST", kT + 50);  // no extension: no candidate
  File("nodelist.5", kT + 4);
  File("NODELIST.LONGER", kT + 60);  // no DOS name: not seen at all
  ASSERT_EQ(mkdir(Path("NODELIST.999").c_str(), 0755), 0);
  SetTime("NODELIST.999", kT + 70);
  const CountedString pattern = dir_ + "/nodelist.*";
  // P23 at kT+10 is the newest candidate.
  EXPECT_EQ(FindNewestFile(pattern), dir_ + "/NODELIST.P23");
  fs::remove(Path("NODELIST.P23"));
  // The next newest is nodelist.5 at kT+4, and its name comes back upper-cased.
  EXPECT_EQ(FindNewestFile(pattern), dir_ + "/NODELIST.5");
  // Equal times: the first found (directory order, which is name order here) wins.
  File("NODELIST.124", kT + 4);
  File("NODELIST.006", kT + 4);
  // Three candidates tie at kT+4; .006 comes first in name order.
  EXPECT_EQ(FindNewestFile(pattern), dir_ + "/NODELIST.006");
  // A pattern whose extension begins with a letter other than P takes every match.
  EXPECT_EQ(FindNewestFile(dir_ + "/NODELIST.B*"), dir_ + "/NODELIST.BAK");
  // No match at all gives an empty name.
  EXPECT_EQ(FindNewestFile(dir_ + "/nothing.*"), "");
}

TEST_F(DiscoveryTest, OutcomesOfTheFreshnessCheck) {
  struct Case {
    const char* name;
    std::function<void(DiscoveryTest&)> change;
    std::vector<std::string> switches;
    bool result, compileNodelist, sourcesChanged;
  };
  // Each case starts from CurrentSet, changes one file or the switches, and gives the expected
  // Proceed, CompileNodelist and SourcesChanged.
  const std::vector<Case> cases = {
      {"everything current, /C", [](DiscoveryTest&) {}, {"/C"}, false, false, false},
      {"source equal in time to the indexes",
       [](DiscoveryTest& t) { t.SetTime("NODELIST.123", kT + 100); },
       {"-c"},
       false,
       false,
       false},
      {"/F forces", [](DiscoveryTest&) {}, {"/f", "c"}, true, true, true},
      {"source newer than the node index",
       [](DiscoveryTest& t) { t.SetTime("NODELIST.MGX", kT - 2); },
       {"/C"},
       true,
       true,
       true},
      {"source newer than the user index",
       [](DiscoveryTest& t) { t.SetTime("USERLIST.MGX", kT - 2); },
       {"/C"},
       true,
       true,
       true},
      {"node index missing", [](DiscoveryTest& t) { fs::remove(t.Path("NODELIST.MGX")); }, {"/C"}, true, true, true},
      {"user index missing", [](DiscoveryTest& t) { fs::remove(t.Path("USERLIST.MGX")); }, {"/C"}, true, true, true},
      {"a newer numbered nodelist", [](DiscoveryTest& t) { t.File("NODELIST.130", kT + 2); }, {"/C"}, true, true, true},
      {"recorded extension differs",
       [](DiscoveryTest& t) { t.File("NODELIST.MGX", kT + 100, StampedIndex("116")); },
       {"/C"},
       true,
       true,
       true},
      {"recorded nodelist gone",
       [](DiscoveryTest& t) {
         fs::remove(t.Path("NODELIST.123"));
         t.File("NODELIST.P23", kT);
         // The recorded extension 023 no longer matches the source found, P23.
         t.File("NODELIST.MGX", kT + 100, StampedIndex("023"));
       },
       {"/C"},
       true,
       true,
       true},
      {"private nodelist newer than the indexes",
       [](DiscoveryTest& t) { t.File("MGNET.PVT", kT + 102); },
       {"/C"},
       true,
       true,
       true},
      {"point list newer than the indexes",
       [](DiscoveryTest& t) { t.File("mgpoint.pvt", kT + 102); },
       {"/C"},
       true,
       true,
       true},
      {"private lists no newer than the indexes",
       [](DiscoveryTest& t) {
         // MGNET.PVT equal in time to the indexes and MGPOINT.PVT older: neither starts a compile.
         t.File("MGNET.PVT", kT + 100);
         t.File("MGPOINT.PVT", kT + 10);
       },
       {"/C"},
       false,
       false,
       false},
      {"control file missing", [](DiscoveryTest& t) { fs::remove(t.Path("MGNODE.CTL")); }, {"/C"}, true, false, false},
      {"control file newer than the dial table",
       [](DiscoveryTest& t) { t.SetTime("MGNODE.CTL", kT + 62); },
       {"/C"},
       true,
       false,
       false},
      {"dial table missing", [](DiscoveryTest& t) { fs::remove(t.Path("PHONE.MGA")); }, {"/C"}, true, false, false},
      {"only a private nodelist",
       [](DiscoveryTest& t) {
         // Without a numbered nodelist the private list is the source: sources changed, yet
         // CompileNodelist stays false.
         fs::remove(t.Path("NODELIST.123"));
         t.File("NODELIST.A23", kT);
         t.File("MGNET.PVT", kT);
       },
       {"/C"},
       true,
       false,
       true},
      {"a private-only set is always compiled again",
       [](DiscoveryTest& t) {
         fs::remove(t.Path("NODELIST.123"));
         t.File("MGNET.PVT", kT);
         // A stamp recording pvt on newer indexes still does not make a private-only set current.
         t.File("NODELIST.MGX", kT + 100, StampedIndex("pvt"));
       },
       {"/C"},
       true,
       false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The directory is emptied so files from the case before do not linger.
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
    CurrentSet();
    c.change(*this);
    SetCommandLine(c.switches);
    // Output so far is dropped so Screen holds only this decision's text.
    host_->TakeOutput();
    EXPECT_EQ(Decide(), c.result);
    EXPECT_EQ(plan_.CompileNodelist, c.compileNodelist);
    EXPECT_EQ(plan_.SourcesChanged, c.sourcesChanged);
    const std::string screen = Screen();
    if (!c.result) {
      // Declining prints the up-to-date notice and leaves the cursor hidden.
      EXPECT_NE(screen.find("The nodelist files are up-to-date.\n"), std::string::npos) << screen;
      EXPECT_EQ(CursorShape(), kHiddenCursor);
    } else {
      // A decision to proceed prints nothing.
      EXPECT_EQ(screen, "");
    }
  }
}

TEST_F(DiscoveryTest, SourceAndExtensionsAreSet) {
  CurrentSet();
  File("NODELIST.MGX", kT + 100, StampedIndex("116"));
  EXPECT_TRUE(Decide());
  // The recorded extension 116 is reported beside the extension 123 of the source found.
  EXPECT_EQ(plan_.NodelistSource, dir_ + "/NODELIST.123");
  EXPECT_EQ(plan_.SourceExtension, "123");
  EXPECT_EQ(plan_.RecordedExtension, "116");

  fs::remove(Path("NODELIST.123"));
  File("mgnet.pvt", kT);
  EXPECT_TRUE(Decide());
  EXPECT_EQ(plan_.NodelistSource, dir_ + "/mgnet.pvt");
  // The private list's extension keeps its case as found.
  EXPECT_EQ(plan_.SourceExtension, "pvt");
}

TEST_F(DiscoveryTest, TheOperatorAnswersWithKeys) {
  struct Case {
    const char* keys;
    bool result;
    char echo;
  };
  for (const Case& c :
       {Case{"x7y", true, 'Y'}, Case{"qN", false, 'N'}, Case{"", false, 'N'}, Case{"abc", false, 'N'}}) {
    SCOPED_TRACE(c.keys);
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
    CurrentSet();
    host_->SetKeys(c.keys);
    host_->TakeOutput();
    EXPECT_EQ(Decide(), c.result);
    EXPECT_EQ(plan_.CompileNodelist, c.result);
    EXPECT_EQ(plan_.SourcesChanged, c.result);
    const std::string screen = Screen();
    // The answer is echoed right after the question.
    EXPECT_NE(screen.find(std::string("The nodelist files are up-to-date. Compile anyway (Y/N)? ") + c.echo + "\n"),
              std::string::npos)
        << screen;
    // The /F hint appears only when the answer is yes.
    EXPECT_EQ(screen.find("Use /F to force compilation.\n") != std::string::npos, c.result) << screen;
  }
}

TEST_F(DiscoveryTest, NoSourceAtAllEndsWithExitCode2) {
  // Only a backup file: no candidate and no private list, so the run ends with exit code 2, naming
  // mgnet.pvt.
  File("NODELIST.BAK", kT);
  EXPECT_EQ(RunCatchingEnd([] { DecideCompile(); }), 2);
  EXPECT_NE(Screen().find("Can't find " + dir_ + "/mgnet.pvt\n"), std::string::npos);
}

TEST_F(DiscoveryTest, IndexesThatAreNotWholeAreCompiledWithoutAQuestion) {
  // No switches at all, yet none of these cases asks the question.
  SetCommandLine({});
  const std::string node = StampedIndex("123");
  const std::string user = EmptyIndex(24);
  // A copy of the image with one byte replaced.
  auto with = [](std::string image, size_t at, char byte) {
    image[at] = byte;
    return image;
  };
  const struct {
    const char* what;
    std::string node, user;
  } cases[] = {
      {"node index cut short", node.substr(0, 700), user},
      {"node index with a partial page", node + "x", user},
      {"root beyond the end", with(node, 8, 2), user},
      {"free chain beyond the end", with(node, 0, 5), user},
      {"page size not the key length's", node, with(user, 12, 0x20)},
      {"no stamp", with(node, 256, 0), user},
      {"foreign stamp version", with(node, 261, 9), user},
      {"user index empty", node, ""},
  };
  // 700 bytes falls short of 741, 742 is not a whole page, bytes 8 and 0 point past the end, the
  // user size byte changes, the stamp length is zero, the version is 2.9, and the user file is
  // empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CurrentSet();
    File("NODELIST.MGX", kT + 100, c.node);
    File("USERLIST.MGX", kT + 100, c.user);
    EXPECT_TRUE(Decide());
    EXPECT_TRUE(plan_.CompileNodelist);
    EXPECT_TRUE(plan_.SourcesChanged);
    EXPECT_EQ(Screen().find("up-to-date"), std::string::npos);
  }
  // Rewrites the sound indexes over the damaged ones.
  CurrentSet();  // the sound set is current
  SetCommandLine({"/C"});
  // With /C the sound set is up to date, so each damaged index above was what made the compile go
  // ahead.
  EXPECT_FALSE(Decide());
}

}  // namespace
}  // namespace compile_test
