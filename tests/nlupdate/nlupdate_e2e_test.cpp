// The nlupdate program end to end: its conventions (help, version, usage errors, exit codes), the real
// weeks of the shared data in temporary directories, a packed nodediff made here, and the compilation
// by the nodecomp program that follows, checked with mgdump.
#include <gtest/gtest.h>
#include <strings.h>

#include <filesystem>

#include "e2e/process.h"
#include "frame/system_file.h"
#include "nlupdate_fixture.h"
#include "tests/support/test_dir.h"

namespace nlupdate_test {
namespace {

namespace fs = std::filesystem;

ProcessResult Nlupdate(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                       const std::string& cwd = "") {
  std::vector<std::string> argv = {NLUPDATE_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess({argv, env, cwd});
}

TEST(NlupdateProgramTest, HelpVersionAndUsageErrors) {
  ProcessResult r = Nlupdate({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("usage: nlupdate"), std::string::npos);
  r = Nlupdate({"--version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, std::string("nlupdate ") + MG_PACKAGE_VERSION + "\n");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"--bogus"},
                                                                                    {"-x"},
                                                                                    {"extra"},
                                                                                    {"--keep", "0"},
                                                                                    {"--keep"},
                                                                                    {"--unpack", "QQQ=tool"},
                                                                                    {"--unpack", "ARC='open"},
                                                                                    {"--clean=yes"}}) {
    SCOPED_TRACE(args[0]);
    r = Nlupdate(args);
    EXPECT_EQ(r.exitCode, 64);
    EXPECT_NE(r.err.find("usage: nlupdate"), std::string::npos) << r.err;
  }
}

TEST(NlupdateProgramTest, MissingSettingsAndDirectories) {
  TestDir dir;
  ProcessResult r = Nlupdate({"--no-compile"}, {"MG=" + dir.path()}, dir.path());
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("no settings file Mg.Sys"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("mgsys create"), std::string::npos) << r.err;

  dir.Write("Mg.Sys", "short");
  r = Nlupdate({"--no-compile"}, {"MG=" + dir.path()}, dir.path());
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("Read error in control file"), std::string::npos) << r.err;

  r = Nlupdate({"--dir", dir / "none", "--no-compile"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("the nodelist directory " + (dir / "none") + "/ does not exist"), std::string::npos) << r.err;
}

class NlupdateRealWeekTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.MakeDir("sys");
    dir_.MakeDir("nl");
    dir_.MakeDir("in");
  }
  // Writes Mg.Sys naming the nodelist directory.
  void WriteSettings(const std::string& nodelistDir = "") {
    SystemImage image = NewSystemImage();
    SystemFields fields = DecodeSystemFields(image);
    fields.nodelistDir = nodelistDir.empty() ? dir_ / "nl" : nodelistDir;
    fields.ownAddress = NetAddress{2, 270, 17, 0};
    EncodeSystemFields(image, fields);
    SealSystemFile(image.data());
    dir_.Write("sys/Mg.Sys", std::string(image.begin(), image.end()));
  }
  ProcessResult Run(std::vector<std::string> args) {
    args.insert(args.end(), {"--inbound", dir_ / "in"});
    return Nlupdate(args, {"MG=" + (dir_ / "sys")}, dir_.path());
  }
  std::vector<std::string> Files(const std::string& sub) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_ / sub)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  TestDir dir_;
};

// The FidoNet nodediff of day 003 with the new first line's CRC made right again: some texts of the
// week's lists were replaced after they were published, so as stored the new list no longer matches.
std::string SealedFidonetDiff(const std::string& diff, const std::string& next) {
  const std::string oldHead = next.substr(0, next.find('\n'));
  const std::string expected = Resealed(Crlf(next));
  const std::string newHead = expected.substr(0, expected.find('\r'));
  std::string sealed = diff;
  sealed.replace(sealed.find(oldHead), oldHead.size(), newHead);
  return sealed;
}

// The FidoNet week as stored, and with its CRC made right but one byte of an added line changed: both
// are refused with the CRC message, and the old list stays as it was.
TEST_F(NlupdateRealWeekTest, FidonetWeekRefusedByItsCrc) {
  NL_SHARED(old, "fidonet/nodelist.362");
  NL_SHARED(diff, "fidonet/nodediff.003");
  NL_SHARED(next, "fidonet/nodelist.003");
  std::string changed = SealedFidonetDiff(diff, next);
  changed[changed.find("\r\nA1\r\n,") + 8] ^= 1;
  for (const std::string& bytes : {diff, changed}) {
    dir_.Write("nl/NODELIST.362", old);
    dir_.Write("in/NODEDIFF.003", bytes);
    const ProcessResult r = Run({"--dir", dir_ / "nl", "--no-compile"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("nlupdate: " + (dir_ / "in/NODEDIFF.003") + ": CRC mismatch: the new list NODELIST.003 says "),
              std::string::npos)
        << r.err;
    // The stored base list's own CRC does not hold either: it is the side named, with what to fetch.
    EXPECT_NE(r.err.find(", and the base list NODELIST.362 does not hold its own CRC either (says 21696, its text "
                         "gives 46345): NODELIST.362 is not the list as published; fetch a full list NODELIST.003"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("; NODELIST.362 kept"), std::string::npos) << r.err;
    EXPECT_EQ(Files("nl"), std::vector<std::string>{"NODELIST.362"});
    EXPECT_EQ(ReadFile(dir_ / "nl/NODELIST.362"), old);
  }
}

// The same week with the new first line's CRC made right, packed as NODEDIFF.Z03 into the
// inbound directory: the new list is put in place, equals nodelist.003 with its CR LF line ends, and
// the nodecomp program compiles it (a node the nodediff added is in the node index).
TEST_F(NlupdateRealWeekTest, PackedFidonetWeekIsAppliedAndCompiled) {
  NL_SHARED(old, "fidonet/nodelist.362");
  NL_SHARED(diff, "fidonet/nodediff.003");
  NL_SHARED(next, "fidonet/nodelist.003");
  const std::string expected = Resealed(Crlf(next));
  const std::string newHead = expected.substr(0, expected.find('\r'));
  const std::string sealedDiff = SealedFidonetDiff(diff, next);
  WriteSettings();
  dir_.Write("nl/NODELIST.362", old);
  dir_.Write("nl/MGNODE.CTL", "");  // every compilation reads a control file; an empty one changes nothing
  dir_.Write("in/NODEDIFF.Z03", MakeZip({{"NODEDIFF.003", sealedDiff}}));

  const ProcessResult r = Run({"--nodecomp", NODECOMP_BIN, "--clean", "--log", dir_ / "nlupdate.log"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile(dir_ / "nl/NODELIST.003"), expected);
  EXPECT_NE(r.out.find("Applied " + (dir_ / "in") + "/NODEDIFF.Z03 (unpacked: NODEDIFF.003) to NODELIST.362: " +
                       (dir_ / "nl") + "/NODELIST.003 in place (CRC " + newHead.substr(newHead.size() - 5) + ")"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(Files("in").empty());
  const std::string log = ReadFile(dir_ / "nlupdate.log");
  EXPECT_NE(log.find(std::string("] nlupdate ") + MG_PACKAGE_VERSION + " started"), std::string::npos) << log;
  EXPECT_NE(log.find("] nodecomp ended, exit code 255"), std::string::npos) << log;

  std::string index;
  for (const std::string& name : Files("nl"))
    if (strcasecmp(name.c_str(), "NODELIST.MGX") == 0) index = dir_ / ("nl/" + name);
  const ProcessResult dump = RunProcess({{MGDUMP_BIN, index}});
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  EXPECT_NE(dump.out.find("stamp extension \"003\""), std::string::npos);
  EXPECT_NE(dump.out.find("node 1:14/625.0 "), std::string::npos);  // added by the nodediff
}

// The tqwNet week (a list whose first line is intact): the nodediff for day 233 on the list of day 226
// gives tqwnet.233 byte for byte. A dry run first says so and writes nothing.
TEST_F(NlupdateRealWeekTest, TqwnetWeek) {
  NL_SHARED(old, "tqwnet/tqwnet.226");
  NL_SHARED(diff, "tqwnet/tqwnet.d33");
  NL_SHARED(next, "tqwnet/tqwnet.233");
  dir_.Write("nl/NODELIST.226", old);
  dir_.Write("in/NODEDIFF.233", diff);
  ProcessResult r = Run({"--dir", dir_ / "nl", "--dry-run"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Would apply " + (dir_ / "in") + "/NODEDIFF.233 to NODELIST.226: " + (dir_ / "nl") +
                       "/NODELIST.233 (CRC 18117)"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Would run nodecomp /C"), std::string::npos) << r.out;
  EXPECT_EQ(Files("nl"), std::vector<std::string>{"NODELIST.226"});

  // A relative nodelist directory in Mg.Sys is taken from Mg.Sys's own directory.
  WriteSettings("../nl");
  r = Run({"--no-compile", "--quiet"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadFile(dir_ / "nl/NODELIST.233"), next);
  EXPECT_EQ(Files("in"), std::vector<std::string>{"NODEDIFF.233"});
}

// Both networks in one run, configured in nlupdate.conf beside Mg.Sys: FidoNet's week 362 -> 003 from a
// zipped nodediff (its new first line resealed, as above) and tqwnet's 226 -> 233 from its own names,
// which gives the published tqwnet.233 byte for byte; then nodecomp compiles, and a run that found
// everything current ends with 0.
TEST_F(NlupdateRealWeekTest, FidonetAndTqwnetInOneRun) {
  NL_SHARED(old, "fidonet/nodelist.362");
  NL_SHARED(diff, "fidonet/nodediff.003");
  NL_SHARED(next, "fidonet/nodelist.003");
  NL_SHARED(tqwOld, "tqwnet/tqwnet.226");
  NL_SHARED(tqwDiff, "tqwnet/tqwnet.d33");
  NL_SHARED(tqwNext, "tqwnet/tqwnet.233");
  WriteSettings();
  dir_.Write("sys/nlupdate.conf",
             "inbound = ../in\n"
             "keep = 1\n"
             "[network fidonet]\n"
             "list = NODELIST.###\n"
             "diff = NODEDIFF.###\n"
             "[network tqwnet]\n"
             "list = tqwnet.###\n"
             "diff = tqwnet.d##\n"
             "dir = ../nl/other\n");
  dir_.Write("nl/NODELIST.362", old);
  dir_.Write("nl/MGNODE.CTL", "");
  dir_.Write("nl/other/tqwnet.226", tqwOld);
  dir_.Write("in/NODEDIFF.Z03", MakeZip({{"NODEDIFF.003", SealedFidonetDiff(diff, next)}}));
  dir_.Write("in/tqwnet.d33", tqwDiff);

  ProcessResult r =
      Nlupdate({"--nodecomp", NODECOMP_BIN, "--log", dir_ / "nlupdate.log"}, {"MG=" + (dir_ / "sys")}, dir_.path());
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(ReadFile(dir_ / "nl/NODELIST.003") == Resealed(Crlf(next)));
  EXPECT_TRUE(ReadFile(dir_ / "nl/other/tqwnet.233") == tqwNext);
  // --keep 1 from the configuration: the old lists went once the compilation had committed.
  EXPECT_EQ(Files("nl/other"), std::vector<std::string>{"tqwnet.233"});
  EXPECT_FALSE(fs::exists(dir_ / "nl/NODELIST.362"));
  const std::string log = ReadFile(dir_ / "nlupdate.log");
  EXPECT_LT(log.find("] nodecomp ended, exit code 255"), log.find("] Removed old list")) << log;

  r = Nlupdate({"--nodecomp", NODECOMP_BIN}, {"MG=" + (dir_ / "sys")}, dir_.path());
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Nothing to do: " + (dir_ / "sys/../nl/other/") + "tqwnet.233 is current"), std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace nlupdate_test
