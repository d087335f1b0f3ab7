// The run frame: start-up, banner, the single way out with its exit codes and reports, the abort check,
// fatal errors, C++ failures as run-time errors, breaks and the DOS version test.
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "dos/file.h"
#include "frame/error_text.h"
#include "frame/frame_fixture.h"
#include "frame/version.h"

namespace {

// Every case starts from a valid settings file, so a run gets past the settings checks unless the
// case changes the host first.
class RunTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    WriteSettings(Bytes(Image()));
  }
  const std::string title_ = std::string("NODECOMP ") + kMgVersion + " - Marrowgate nodelist compiler";
  // The banner as plain output gives it.
  const std::string banner_ = "\n" + title_ + "\n" + kMgCopyright + "\n\n";
};

TEST_F(RunTest, NormalRunShowsTheBannerAndEndsWith255) {
  // A run whose body does nothing leaves by the normal way out with exit code 255. It leaves the
  // cursor on row 5 below the banner, the cursor in its normal shape, attribute 7 and every colour
  // slot back at its start attribute.
  EXPECT_EQ(Run(), 255);
  EXPECT_EQ(ScreenLines(), (std::vector<std::string>{"2: " + title_, "3: " + std::string(kMgCopyright)}));
  EXPECT_EQ(ConWhereY(), 5);
  EXPECT_EQ(host_.TakeOutput(), banner_);
  EXPECT_EQ(CursorShape(), NormalCursor);
  EXPECT_EQ(TextAttr, 7);
  for (uint8_t slot : ColourTable) EXPECT_EQ(slot, StartAttribute);
}

TEST_F(RunTest, TerminalHidesTheCursorWhileWorkingAndRestoresAtTheEnd) {
  host_.SetTerminal(true);
  // The check inside the body runs while the program is working, so it sees the hidden cursor
  // before the end shows it again.
  EXPECT_EQ(Run([] { EXPECT_EQ(CursorShape(), kHiddenCursor); }), 255);
  const std::string out = host_.TakeOutput();
  const size_t hidden = out.find("\x1b[?25l");
  ASSERT_NE(hidden, std::string::npos);
  // The hide sequence must come before any banner text.
  EXPECT_LT(hidden, out.find("NODECOMP"));
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
  // The output's last 10 bytes are the attribute reset and then the show-cursor sequence, so
  // nothing is written after the cursor comes back.
  EXPECT_EQ(out.substr(out.size() - 10), "\x1b[0m\x1b[?25h");
}

TEST_F(RunTest, TerminationCodes) {
  const struct {
    uint16_t code;
    int exitCode;
    std::vector<std::string> report;
  } cases[] = {
      {0, 0, {}},
      {258, 2, {}},
      {511, 255, {}},
      {256 + 255, 255, {}},
      {2, 1, {"7: File not found", "8: Program aborted"}},
      {137, 1, {"7: Database error - see file TACCESS.ERR", "8: Program aborted"}},
      {205, 1, {"7: 205", "8: Program aborted"}},
  };
  // Per the table, code 0 exits with 0. A code of 256 or more exits with its low byte and gives no
  // report, so 258 gives 2 and 511 gives 255. Any other code exits with 1, writing the error text
  // on row 7, or the bare number when no text is known (205), with "Program aborted" on row 8.
  for (const auto& c : cases) {
    const int exitCode = Run([&] {
      // The error slot and the text attribute are changed before Terminate, to show that the
      // report takes the error slot's attribute and that every end resets the attribute to 7.
      ColourTable[kErrorColourSlot] = 0x4F;  // the error colour
      TextAttr = 0x1E;
      Terminate(c.code);
    });
    EXPECT_EQ(exitCode, c.exitCode) << c.code;
    std::vector<std::string> expected{"2: " + title_, "3: " + std::string(kMgCopyright)};
    expected.insert(expected.end(), c.report.begin(), c.report.end());
    EXPECT_EQ(ScreenLines(), expected) << c.code;
    if (!c.report.empty()) {
      EXPECT_EQ(ReadAttribute(7, 1), 0x4F) << c.code;
    }
    EXPECT_EQ(TextAttr, 7) << c.code;  // attribute 7 at every end
  }
}

TEST_F(RunTest, CxxFailuresAreRunTimeErrors) {
  const struct {
    std::function<void()> fail;
    const char* text;
  } cases[] = {
      {[] { throw std::bad_alloc(); }, "Heap overflow error"},
      {[] { throw std::out_of_range("x"); }, "Range check error"},
      {[] { (void)std::string("abc").substr(9); }, "Range check error"},
      {[] { throw std::length_error("x"); }, "Range check error"},
      {[] { throw std::runtime_error("x"); }, "217"},
      {[] { throw 42; }, "217"},
  };
  // An exception that escapes the body becomes a run-time error with exit code 1. bad_alloc reads
  // as heap overflow; out_of_range, length_error and the throw from substr past the string's end
  // read as range check; anything else, even a thrown int, gives the bare 217.
  for (const auto& c : cases) {
    // The previous case's output is drained so the comparison sees only this run.
    host_.TakeOutput();
    EXPECT_EQ(Run(c.fail), 1) << c.text;
    EXPECT_EQ(host_.TakeOutput(), banner_ + "\n\n" + c.text + "\nProgram aborted\n") << c.text;
  }
}

TEST_F(RunTest, FatalErrorEndsQuietlyWithItsCode) {
  host_.SetTerminal(true);
  // FatalError exits with the code it is given and rings the bell, but it writes no "Program
  // aborted" line.
  EXPECT_EQ(Run([] {
              ColourTable[kErrorColourSlot] = 0x4F;
              FatalError("Can't create files.", 255);
            }),
            255);
  const std::string out = host_.TakeOutput();
  EXPECT_NE(out.find("\a"), std::string::npos);  // the bell
  // On a terminal the message follows the escape sequence for its colour; on screen it is on row 5
  // in the error slot's attribute.
  EXPECT_NE(out.find("\x1b[0;1;37;41mCan't create files."), std::string::npos);
  EXPECT_EQ(out.find("Program aborted"), std::string::npos);
  EXPECT_EQ(ConRowText(5), "Can't create files.");
  EXPECT_EQ(ReadAttribute(5, 1), 0x4F);
  EXPECT_EQ(TextAttr, 7);
}

TEST_F(RunTest, CheckAbortTakesF10AndNothingElse) {
  const struct {
    std::string keys;
    std::vector<bool> results;  // of consecutive checks
    std::string left;           // keys still waiting afterwards
  } cases[] = {
      {"", {false}, ""},
      {"abc", {false, false, false, false}, ""},  // letter keys are read and ignored
      {"\x1b[21~", {true, false}, ""},
      {"\x1b[21~y", {true}, "y"},  // a second key stays buffered
      {"x\x1b[21~", {false, true}, ""},
      {"\x1b[A\x1b[21~", {false, true}, ""},  // another extended key is no F10
      {"\x1bOP", {false}, ""},
  };
  // Each case makes as many CheckAbort calls as it lists results, then collects whatever keys are
  // still waiting. Only the F10 sequence answers true. Letters and other escape sequences are read
  // and dropped, and a key typed after F10 stays buffered for the next reader.
  for (const auto& c : cases) {
    host_.SetKeys(c.keys, false);
    std::vector<bool> results;
    std::string left;
    Run([&] {
      for (size_t i = 0; i < c.results.size(); ++i) results.push_back(CheckAbort());
      while (ConKeyPressed()) left += static_cast<char>(ConReadKey());
    });
    EXPECT_EQ(results, c.results) << c.keys;
    EXPECT_EQ(left, c.left) << c.keys;
  }
}

TEST_F(RunTest, CheckAbortTakesCtrlC) {
  Run([&] {
    EXPECT_FALSE(CheckAbort());
    // A raised interrupt makes exactly one check true; the check after it is false again.
    host_.RaiseInterrupt();
    EXPECT_TRUE(CheckAbort());
    EXPECT_FALSE(CheckAbort());
  });
}

TEST_F(RunTest, BreakEndsAtTheNextHostCallWithUserBreak) {
  const std::string path = dir_ / "Mg.Sys";
  // Each variant raises a break and then makes a different host call: a file open, a key read or a
  // yes/no prompt. Each must end the run at that call with exit code 1 and "User break", never
  // reaching ADD_FAILURE.
  for (int variant = 0; variant < 3; ++variant) {
    host_.TakeOutput();
    host_.SetKeys("", false);
    const int exitCode = Run([&] {
      host_.RaiseBreak();
      if (variant == 0) FileOpen(path.c_str(), 0x20);
      if (variant == 1) ConReadKey();
      if (variant == 2) ReadYesNo();
      ADD_FAILURE() << "the run went on after a break, variant " << variant;
    });
    EXPECT_EQ(exitCode, 1);
    EXPECT_EQ(host_.TakeOutput(), banner_ + "\n\nUser break\nProgram aborted\n");
    // The break stays raised on the host, so a fresh FaultHost is built over the real one. Its
    // program path, environment and current directory are then set again for the next variant.
    host_ = FaultHost(real_);  // a host without the break for the next round
    host_.SetProgramPath(dir_ / "nodecomp");
    host_.SetEnvironment({});
    host_.SetCurrentDirectory(dir_.path());
  }
}

TEST_F(RunTest, ReadYesNo) {
  const struct {
    const char* keys;
    char answer;
  } cases[] = {{"y", 'Y'}, {"N", 'N'}, {"x1 Y", 'Y'}, {"", 'N'}, {"abc", 'N'}, {"\x1b[21~n", 'N'}};
  // Per the cases, ReadYesNo passes over keys other than Y and N and answers in upper case. With
  // no keys, or with only letters that are neither, it answers N.
  for (const auto& c : cases) {
    host_.SetKeys(c.keys);
    char answer = 0;
    Run([&] { answer = ReadYesNo(); });
    EXPECT_EQ(answer, c.answer) << c.keys;
  }
}

TEST_F(RunTest, OldDosEndsWithItsMessageAndExitCode0) {
  // A DOS version below the one the message names ends the run with exit code 0 and writes only
  // that message, with no banner.
  host_.SetDosVersion(0x0210);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(host_.TakeOutput(), "This program requires DOS 3.00 or higher.\n");
}

TEST_F(RunTest, CountryInformationRepairRules) {
  std::array<uint8_t, 34> info{};
  info[0] = 1;
  info[7] = ' ';
  info[9] = 'x';
  info[11] = '_';
  info[13] = 0;
  info[17] = 1;
  host_.SetCountry(info);
  // FrameInit is called directly, without Run, so only the country information reading is
  // exercised.
  FrameInit();
  EXPECT_EQ(CountryInfo[0], 1);
  // Bytes 7, 9, 11 and 13 holding a space, a letter, an underscore and zero are replaced by ',',
  // '.', '-' and ':'. Bytes 0 and 17 pass unchanged.
  EXPECT_EQ(CountryInfo[7], ',');
  EXPECT_EQ(CountryInfo[9], '.');
  EXPECT_EQ(CountryInfo[11], '-');
  EXPECT_EQ(CountryInfo[13], ':');
  EXPECT_EQ(CountryInfo[17], 1);
  info[7] = '.';
  info[9] = ',';
  info[11] = '/';
  info[13] = '.';
  host_.SetCountry(info);
  // Printable punctuation is kept as given, even with '.' and ',' swapped.
  FrameInit();
  EXPECT_EQ(CountryInfo[7], '.');
  EXPECT_EQ(CountryInfo[9], ',');
  EXPECT_EQ(CountryInfo[11], '/');
  EXPECT_EQ(CountryInfo[13], '.');
}

TEST_F(RunTest, MissingProgramFilesEndBeforeTheSettingsFile) {
  host_.SetProgramPath(dir_ / "elsewhere/nc");
  host_.SetCurrentDirectory(dir_ / "elsewhere");
  // With no program files beside the program path, the run ends with exit code 2 and names the
  // expected path, the program's directory plus "nodecomp", before any settings file is read.
  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(host_.TakeOutput(), "\nCan not find the necessary program files: " + (dir_ / "elsewhere/nodecomp") + "\n");
}

}  // namespace
