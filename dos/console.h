// The console: an in-memory PC text screen (rows x columns of character and attribute cells, a cursor,
// line wrap at the last column and scrolling at the last row) into which every write of NODECOMP goes,
// mirrored to the host output:
//  - on a terminal, every change is sent at once as ANSI/VT100 sequences (attribute 7 is the terminal's
//    own colours; code page 437 bytes become UTF-8 on a UTF-8 terminal);
//  - otherwise each screen line is written once, as plain text, when the cursor leaves it, so a log holds
//    the final text of each line and no escape sequence. A line the screen wrapped at its last column is
//    written whole, on one output line: cron mail and logs never see a path or number cut in two.
// The keyboard: host key bytes become PC keys; a terminal's F10 sequence is the extended key 0, 68.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The current text attribute of console writes.
extern uint8_t TextAttr;

// Hidden cursor shape, and the normal shape of a colour text mode.
constexpr uint16_t kHiddenCursor = 0x2000;
constexpr uint16_t kNormalCursorShape = 0x0607;

// (Re)creates the screen from the host's size: blank cells of attribute 7, the cursor at column 1 of the
// last row, as a PC screen is after a command prompt. Also resets the keyboard's pending keys.
void ConsoleInit();

// Ordinary console output in the current attribute. "\r" returns to column 1, "\n" moves one row down
// (scrolling at the last row), "\a" rings the bell, "\b" moves one column back.
void ConWrite(std::string_view text);
void ConWriteLn(std::string_view text = {});
void ConClrScr();
void ConClrEol();
void ConGotoXY(int column, int row);
int ConWhereX();
int ConWhereY();
int ConRows();
int ConColumns();

// Direct screen access (rows and columns count from 1); outside positions are ignored.
uint8_t ReadAttribute(int row, int column);
void FastWrite(int row, int column, uint8_t attribute, std::string_view text);
void ClearScreen(uint8_t attribute);
void SetCursorPosition(int row, int column);
void SetCursorShape(uint16_t shape);
uint16_t CursorShape();

// The Unicode code point of a code page 437 byte (0x00..0x7F as they are).
uint16_t Cp437ToUnicode(uint8_t c);
// Appends a code point below 0x10000 as UTF-8 (one to three bytes).
void AppendUtf8(std::string& out, uint16_t codePoint);

// The characters of one screen row, trailing blanks removed (for tests and diagnostics).
std::string ConRowText(int row);

// Keyboard. ConReadKey waits and returns the key byte, or -1 when no key can ever come (end of input).
bool ConKeyPressed();
int ConReadKey();

// Held output (a quiet run): from the next ConsoleInit on, the screen is kept as plain lines (no escape
// sequence, even on a terminal) in memory instead of being written; ConTakeHeldOutput hands over what
// was kept (at most the last 1 MiB) and empties it. Hold(false) writes again from the next ConsoleInit.
void ConHoldOutput(bool hold);
std::string ConTakeHeldOutput();

// Writes out every line that plain output still holds back (before a key is read, and at the end).
void ConFlush();
// The end of a run: plain output flushed; on a terminal the colours reset and the cursor shown.
void ConFinish();
