// Unpacking: ZIP archives made here with the archive library, damaged ones, and configured commands run
// without a shell.
#include "nlupdate/unpack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "nlupdate_fixture.h"
#include "tests/support/test_dir.h"

namespace nlupdate_test {
namespace {

using nlupdate::UnpackCommand;
using nlupdate::UnpackResult;

TEST(NlupdateLibraryUnpackTest, ReadsZipMembers) {
  const std::string diff = "H1\r\nC4\r\n";
  const UnpackResult r = nlupdate::UnpackWithLibrary(MakeZip({{"NODEDIFF.003", diff}, {"README", "x"}}));
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.members.size(), 2u);
  EXPECT_EQ(r.members[0].name, "NODEDIFF.003");
  EXPECT_EQ(r.members[0].data, diff);
}

TEST(NlupdateLibraryUnpackTest, RefusesDamagedArchives) {
  std::string big;
  for (int i = 0; i < 2000; ++i)
    big += ",1" + std::to_string(i) + ",Some_BBS,Some_Place,Jo_Sysop,-Unpublished-,300\r\n";
  const std::string zip = MakeZip({{"NODEDIFF.003", big}});
  std::string flipped = zip;
  flipped[zip.size() / 3] = static_cast<char>(flipped[zip.size() / 3] ^ 0x55);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"truncated", zip.substr(0, zip.size() / 2)},
      {"a byte changed in the packed data", flipped},
      {"no archive at all", "H1\r\nC4\r\n"},
      {"empty file", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const UnpackResult r = nlupdate::UnpackWithLibrary(c.bytes);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
  }
  // More unpacked bytes than allowed: refused, not held.
  const UnpackResult r = nlupdate::UnpackWithLibrary(zip, 1000);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("more than 1000 bytes"), std::string::npos);
}

TEST(NlupdateCommandUnpackTest, ParsesAndPlacesTheFileName) {
  struct {
    const char* text;
    std::vector<std::string> args;
  } cases[] = {
      {"nomarch -p %f", {"nomarch", "-p", "/in/NODEDIFF.A03"}},
      {"unarj e", {"unarj", "e", "/in/NODEDIFF.A03"}},
      {"tool '-o x y' --in=%f 100%%", {"tool", "-o x y", "--in=/in/NODEDIFF.A03", "100%"}},
      {"  \"my tool\"\t%f ", {"my tool", "/in/NODEDIFF.A03"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    UnpackCommand command;
    std::string error;
    ASSERT_TRUE(nlupdate::ParseUnpackCommand(c.text, &command, &error)) << error;
    EXPECT_EQ(nlupdate::UnpackArguments(command, "/in/NODEDIFF.A03"), c.args);
  }
  UnpackCommand command;
  std::string error;
  EXPECT_FALSE(nlupdate::ParseUnpackCommand("tool 'open", &command, &error));
  EXPECT_FALSE(nlupdate::ParseUnpackCommand("   ", &command, &error));
}

UnpackCommand Command(const std::string& text) {
  UnpackCommand c;
  std::string error;
  EXPECT_TRUE(nlupdate::ParseUnpackCommand(text, &c, &error)) << error;
  return c;
}

// The archive's path reaches the command as one argument: characters a shell would act on do nothing.
TEST(NlupdateCommandUnpackTest, RunsWithoutAShell) {
  TestDir dir;
  const std::string inbound = "in; touch PWNED $(touch PWNED2) `touch PWNED3` 'q\" *";
  dir.Write(inbound + "/NODEDIFF.A03", "H1\r\nC4\r\n");
  const std::string path = dir / (inbound + "/NODEDIFF.A03");

  // Standard output taken when the command leaves no file.
  UnpackResult r = nlupdate::UnpackWithCommand(Command("cat %f"), path);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.members.size(), 1u);
  EXPECT_EQ(r.members[0].name, "");
  EXPECT_EQ(r.members[0].data, "H1\r\nC4\r\n");

  // Files the command leaves in its directory are the members.
  r = nlupdate::UnpackWithCommand(Command("cp %f nodediff.003"), path);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.members.size(), 1u);
  EXPECT_EQ(r.members[0].name, "nodediff.003");

  for (const char* p : {"PWNED", "PWNED2", "PWNED3"}) {
    EXPECT_FALSE(std::filesystem::exists(dir / p)) << p;
    EXPECT_FALSE(std::filesystem::exists(dir / (inbound + "/" + p))) << p;
  }
}

TEST(NlupdateCommandUnpackTest, FailuresAreRefusals) {
  TestDir dir;
  dir.Write("NODEDIFF.A03", "x");
  const struct {
    const char* what;
    std::string command;
    int timeout;
    const char* words;
  } cases[] = {
      {"a program that does not exist", "no-such-unpacker-here %f", 30, "cannot run no-such-unpacker-here"},
      {"a failing command", "false", 30, "failed (exit code 1)"},
      {"no output at all", "true", 30, "produced nothing"},
      {"a command that hangs", "tail -f %f", 1, "longer than 1 seconds"},
      {"a symbolic link is no member", "ln -s %f NODEDIFF.003", 30, "produced nothing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const UnpackResult r = nlupdate::UnpackWithCommand(Command(c.command), dir / "NODEDIFF.A03", c.timeout);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(c.words), std::string::npos) << r.error;
  }
}

}  // namespace
}  // namespace nlupdate_test
