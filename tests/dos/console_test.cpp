// The console: the in-memory screen, its plain rendering (one line per screen line, no escape sequence)
// and its terminal rendering, and the keyboard with the terminal's F10 sequence.
#include "dos/console.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/fault_host.h"

namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  void Start(bool terminal, const std::string& keys = "", bool endAfter = true) {
    host_.SetTerminal(terminal);
    host_.SetKeys(keys, endAfter);
    ConsoleInit();
  }
  FaultHost host_{&CurrentHost()};
  HostScope installed_{&host_};
};

TEST_F(ConsoleTest, PlainOutputWritesEachLineOnceWithItsFinalText) {
  Start(false);
  ConClrScr();
  ConWriteLn();
  ConWriteLn("Title");
  ConWrite("\rZone: 100");
  ConWrite("\rZone: 2");                       // overwrites in place, as on the screen
  EXPECT_EQ(host_.TakeOutput(), "\nTitle\n");  // the progress line is still on its row
  ConWriteLn();
  ConWrite("\x1b[31mred\x01");  // control bytes never reach the output as such
  ConFinish();
  EXPECT_EQ(host_.TakeOutput(), "Zone: 200\n?[31mred?\n");
  EXPECT_EQ(ConRowText(1), "");
  EXPECT_EQ(ConRowText(2), "Title");
}

TEST_F(ConsoleTest, PlainOutputEmitsARowWhenTheCursorLeavesIt) {
  Start(false);
  ConClrScr();
  ConWrite("Zone: 1");
  ConGotoXY(35, 1);
  ConWrite("Net: 270");
  EXPECT_EQ(host_.TakeOutput(), "");
  ConGotoXY(1, 5);  // another row
  EXPECT_EQ(host_.TakeOutput(), "Zone: 1                           Net: 270\n");
  ConWrite("x");
  ConFinish();
  EXPECT_EQ(host_.TakeOutput(), "x\n");
}

TEST_F(ConsoleTest, FullScreenMessageOnRowTwelve) {
  Start(false);
  ConWriteLn("left over");
  ConWrite("shown before the clear");
  EXPECT_EQ(host_.TakeOutput(), "left over\n");
  ClearScreen(7);
  EXPECT_EQ(host_.TakeOutput(), "shown before the clear\n");
  FastWrite(12, 1, 7, "Read error in control file - run Setup to correct.");
  SetCursorPosition(14, 1);
  ConFinish();
  EXPECT_EQ(host_.TakeOutput(), "Read error in control file - run Setup to correct.\n");
  for (int row = 1; row <= ConRows(); ++row)
    EXPECT_EQ(ConRowText(row), row == 12 ? "Read error in control file - run Setup to correct." : "") << row;
  EXPECT_EQ(ConWhereY(), 14);
  EXPECT_EQ(ReadAttribute(12, 1), 7);
}

TEST_F(ConsoleTest, PlainOutputShowsAPromptBeforeWaitingForAKey) {
  Start(false, "", false);
  ConWrite("Recompile [Y/N]? ");
  EXPECT_EQ(ConReadKey(), -1);  // nothing can come: end of input
  EXPECT_EQ(host_.TakeOutput(), "Recompile [Y/N]?");
  ConWriteLn("N");
  EXPECT_EQ(host_.TakeOutput(), " N\n");
}

TEST_F(ConsoleTest, PlainOutputDoesNotSplitALineWhenAKeyIsAlreadyThere) {
  Start(false, "y");
  ConWrite("Recompile [Y/N]? ");
  EXPECT_EQ(ConReadKey(), 'y');
  ConWriteLn("Y");
  EXPECT_EQ(host_.TakeOutput(), "Recompile [Y/N]? Y\n");
}

TEST_F(ConsoleTest, WrapAndScrollKeepTheTextAndPlainOutputKeepsLinesWhole) {
  host_.SetScreenSize(3, 10);
  Start(false);
  ConClrScr();
  ConWrite("0123456789AB");  // wraps after column 10
  EXPECT_EQ(ConRowText(1), "0123456789");
  EXPECT_EQ(ConRowText(2), "AB");
  ConWriteLn();
  ConWriteLn("row3");
  ConWriteLn("row4");  // scrolls
  EXPECT_EQ(ConRowText(1), "row3");
  EXPECT_EQ(ConRowText(2), "row4");
  EXPECT_EQ(ConRowText(3), "");
  // Lines that fill the last row and wrap from it, blanks at the cut, a line of exactly the screen's
  // width, a wrap over three rows.
  ConWriteLn("/srv/fido/NODELIST.362");
  ConWriteLn("a b c d e f g");
  ConWriteLn("ABCDEFGHIJ");
  ConWriteLn("1,234,567,890,123,456,789");
  ConFinish();
  EXPECT_EQ(host_.TakeOutput(),
            "0123456789AB\nrow3\nrow4\n/srv/fido/NODELIST.362\na b c d e f g\nABCDEFGHIJ\n"
            "1,234,567,890,123,456,789\n");
}

TEST_F(ConsoleTest, AWrappedLineLeftForAnotherRowEndsWhereItWasCut) {
  host_.SetScreenSize(5, 10);
  Start(false);
  ConClrScr();
  ConWrite("0123456789AB");
  ConGotoXY(1, 5);  // the cursor leaves the line's second row for another one
  ConWrite("x");
  ConFinish();
  EXPECT_EQ(host_.TakeOutput(), "0123456789AB\nx\n");
}

TEST_F(ConsoleTest, TerminalOutputMirrorsColoursCursorAndClears) {
  Start(true);
  SetCursorShape(kHiddenCursor);
  TextAttr = 0x1E;  // yellow on blue
  ConWrite("A");
  TextAttr = 7;  // the terminal's own colours
  ConWrite("B");
  ConClrEol();
  ConClrScr();
  SetCursorShape(kNormalCursorShape);
  const std::string out = host_.TakeOutput();
  EXPECT_NE(out.find("\x1b[?25l"), std::string::npos);
  EXPECT_NE(out.find("\x1b[0;1;33;44mA"), std::string::npos);
  EXPECT_NE(out.find("\x1b[0mB"), std::string::npos);
  EXPECT_NE(out.find("\x1b[K"), std::string::npos);
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(out.find("\x1b[1;1H"), std::string::npos);
  EXPECT_EQ(out.rfind("\x1b[?25h"), out.size() - 6);
  ConWrite("\x7f");
  EXPECT_EQ(host_.TakeOutput(), "?");
  ConFinish();
  EXPECT_EQ(host_.TakeOutput(), "\x1b[0m\x1b[?25h");
}

TEST_F(ConsoleTest, KeysFromTheTerminalBecomePcKeys) {
  Start(false, std::string("\x1b[21~x\x7f\n\x1bOP\x1b[A") + "\x1b");
  const int expected[] = {0, 68, 'x', 8, 13, 0, 1, 0, 72, 27, -1};
  for (int k : expected) EXPECT_EQ(ConReadKey(), k);
  EXPECT_FALSE(ConKeyPressed());
}

TEST_F(ConsoleTest, KeyPressedFetchesOneKeyAndLeavesTheRest) {
  Start(false, "\x1b[21~y", false);
  EXPECT_TRUE(ConKeyPressed());
  EXPECT_EQ(ConReadKey(), 0);
  EXPECT_TRUE(ConKeyPressed());
  EXPECT_EQ(ConReadKey(), 68);
  EXPECT_TRUE(ConKeyPressed());
  EXPECT_EQ(ConReadKey(), 'y');
  EXPECT_FALSE(ConKeyPressed());
}

}  // namespace
