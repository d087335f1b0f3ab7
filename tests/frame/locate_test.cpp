// Locating the program's files: the program's own directory, the MG directory, the fallbacks and the
// PROMPT mark.
#include "frame/locate.h"

#include <string>
#include <vector>

#include "frame/frame_fixture.h"

namespace {

class LocateTest : public FrameTest {
 protected:
  // Runs LocateProgramFiles alone; returns the exit code, or -1 when it returned.
  int Locate() {
    return RunCatchingEnd([] {
      FrameInit();
      LocateProgramFiles("nodecomp", "MG=");
    });
  }
};

TEST_F(LocateTest, ProgramDirectoryAndMgDirectory) {
  dir_.Write("mail/nodecomp", "program");
  dir_.MakeDir("cfg");
  const struct {
    std::vector<std::string> env;
    std::string programDir;
    std::string systemDir;
  } cases[] = {
      {{}, dir_ / "mail/", dir_ / "mail/"},
      {{"MG=" + (dir_ / "cfg")}, dir_ / "mail/", dir_ / "cfg/"},
      {{"MG=" + (dir_ / "cfg/")}, dir_ / "mail/", dir_ / "cfg/"},
      {{"MG=/elsewhere", "MG=" + (dir_ / "cfg")}, dir_ / "mail/", dir_ / "cfg/"},  // the later one counts
      {{"mg=" + (dir_ / "cfg")}, dir_ / "mail/", dir_ / "mail/"},                  // lower case: not MG
      {{"MGX=" + (dir_ / "cfg")}, dir_ / "mail/", dir_ / "mail/"},
  };
  host_.SetProgramPath(dir_ / "mail/nodecomp");
  for (const auto& c : cases) {
    host_.SetEnvironment(c.env);
    EXPECT_EQ(Locate(), -1) << (c.env.empty() ? "" : c.env.back());
    EXPECT_EQ(ProgramDir, c.programDir);
    EXPECT_EQ(SystemDir, c.systemDir);
  }
}

TEST_F(LocateTest, ADirectoryNamedLikeTheProgramIsNotItsDirectory) {
  dir_.Write("nodecomp-build/bin/nodecomp", "program");
  host_.SetProgramPath(dir_ / "nodecomp-build/bin/nodecomp");
  EXPECT_EQ(Locate(), -1);
  EXPECT_EQ(ProgramDir, dir_ / "nodecomp-build/bin/");
}

TEST_F(LocateTest, RenamedProgramTriesCurrentDirectoryThenMg) {
  dir_.Write("mail/nc-old", "program");
  dir_.Write("mgdir/NODECOMP", "program");
  dir_.MakeDir("work");
  host_.SetProgramPath(dir_ / "mail/nc-old");
  // The current directory holds the program file (the fixture's dir_/nodecomp).
  host_.SetCurrentDirectory(dir_.path());
  host_.SetEnvironment({"MG=" + (dir_ / "mgdir")});
  EXPECT_EQ(Locate(), -1);
  EXPECT_EQ(ProgramDir, dir_.path() + "/");
  EXPECT_EQ(SystemDir, dir_ / "mgdir/");
  // Not there: the MG directory.
  host_.SetCurrentDirectory(dir_ / "work");
  EXPECT_EQ(Locate(), -1);
  EXPECT_EQ(ProgramDir, dir_ / "mgdir/");
  // Nowhere: the message names the last directory tried, exit code 2.
  host_.SetEnvironment({});
  host_.TakeOutput();
  EXPECT_EQ(Locate(), 2);
  EXPECT_EQ(host_.TakeOutput(), "\nCan not find the necessary program files: " + (dir_ / "work/nodecomp") + "\n");
  host_.SetEnvironment({"MG=" + (dir_ / "work")});
  EXPECT_EQ(Locate(), 2);
}

TEST_F(LocateTest, PromptMarks) {
  const struct {
    const char* prompt;
    bool mark;
  } cases[] = {
      {"PROMPT=$p$g", false}, {"PROMPT=$a$p$g", true}, {"PROMPT=$m", true},  {"PROMPT=$A$p", false},
      {"PROMPT=$", false},    {"PROMPT=a", false},     {"prompt=$a", false}, {"PROMPTX=$a", false},
  };
  for (const auto& c : cases) {
    host_.SetEnvironment({c.prompt});
    EXPECT_EQ(Locate(), -1);
    EXPECT_EQ(PromptMark, c.mark) << c.prompt;
  }
}

TEST_F(LocateTest, OddEnvironmentsDoNotCrash) {
  host_.SetEnvironment({"MG=" + std::string(10000, 'x'), "", "=", "PROMPT=", std::string(5000, 'P')});
  EXPECT_EQ(Locate(), -1);             // the program is found in its own directory
  EXPECT_EQ(SystemDir.length(), 253);  // an environment string is read up to 255 characters
  host_.SetProgramPath("");
  host_.SetCurrentDirectory("");
  host_.SetEnvironment({"MG="});
  EXPECT_EQ(Locate(), 2);
}

TEST_F(LocateTest, DosStyleMgValue) {
  dir_.Write("mail/nodecomp", "program");
  ::setenv("MG_DRIVE_C", dir_.path().c_str(), 1);
  host_.SetProgramPath("/nowhere/nc");
  host_.SetCurrentDirectory("/nowhere");
  host_.SetEnvironment({"MG=C:\\MAIL"});
  EXPECT_EQ(Locate(), -1);
  EXPECT_EQ(ProgramDir, "C:\\MAIL/");
  EXPECT_EQ(SystemDir, "C:\\MAIL/");
  ::unsetenv("MG_DRIVE_C");
}

}  // namespace
