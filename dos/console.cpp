#include "dos/console.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <thread>
#include <utility>
#include <vector>

#include "dos/host.h"

uint8_t TextAttr = 7;

namespace {

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 7;
};

struct RowState {
  bool dirty = false;      // changed since it was last written out (plain output)
  bool emitted = false;    // written out since the last clear (plain output)
  int partialEmitted = 0;  // columns already written out as a partial line before a key read
  bool wraps = false;      // a write ran past the last column: the next row goes on with this line
};

// The text screen the program writes to: its cells, the state of each row, the cursor and the keys
// read ahead; one per process.
struct Screen {
  int rows = 25;
  int columns = 80;
  std::vector<Cell> cells;
  std::vector<RowState> state;
  int row = 25;  // cursor, 1-based
  int column = 1;
  uint16_t shape = kNormalCursorShape;
  bool terminal = false;
  bool utf8 = false;
  int lastSgr = -1;  // attribute of the last colour sequence sent to a terminal, -1 unknown
  std::deque<int> pendingKeys;
  // Plain output: the row that goes on with a line whose first part is already written out (without its
  // line end), or 0 when no line is open.
  int openRow = 0;
};

Screen g_screen;

// A quiet run's screen text, kept instead of written (see ConHoldOutput).
bool g_hold = false;
std::string g_held;
constexpr size_t kHeldLimit = 1u << 20;

// Unicode code points of code page 437 bytes 0x80..0xFF.
const uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

void Out(const std::string& s) {
  if (s.empty()) return;
  if (g_hold) {
    g_held += s;
    if (g_held.size() > kHeldLimit) g_held.erase(0, g_held.size() - kHeldLimit / 2);
    return;
  }
  CurrentHost().WriteOutput(s.data(), s.size());
}

Cell& At(int row, int column) {
  return g_screen.cells[static_cast<size_t>((row - 1) * g_screen.columns + (column - 1))];
}

// --- terminal mirroring ---

std::string SgrFor(uint8_t attr) {
  if (attr == 7) return "\x1b[0m";  // the terminal's own colours
  static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  char buf[32];
  std::snprintf(buf, sizeof buf, "\x1b[0;%s3%d;4%dm", (attr & 0x08) ? "1;" : "", kAnsi[attr & 7],
                kAnsi[(attr >> 4) & 7]);
  return buf;
}

void TermAttr(uint8_t attr) {
  if (!g_screen.terminal || g_screen.lastSgr == attr) return;
  Out(SgrFor(attr));
  g_screen.lastSgr = attr;
}

void AppendGlyph(std::string& out, uint8_t c) {
  if (c >= 0x20 && c < 0x7F) {
    out += static_cast<char>(c);
  } else if (c >= 0x80 && g_screen.utf8) {
    AppendUtf8(out, kCp437High[c - 0x80]);
  } else if (c >= 0x80) {
    out += static_cast<char>(c);
  } else {
    out += '?';  // a control byte has no place on a terminal line
  }
}

void TermMoveTo(int row, int column) {
  if (!g_screen.terminal) return;
  char buf[32];
  std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", row, column);
  Out(buf);
}

// --- plain output ---

std::string RowText(int row) {
  std::string s;
  for (int c = 1; c <= g_screen.columns; ++c) s += static_cast<char>(At(row, c).ch);
  size_t end = s.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

// A control byte (from a damaged source, say) must not reach a log or pipe as a control sequence.
std::string PlainText(std::string text) {
  for (char& ch : text) {
    const uint8_t c = static_cast<uint8_t>(ch);
    if (c < 0x20 || c == 0x7F) ch = '?';
  }
  return text;
}

// Plain output ends a line that wrapped on the screen when the row that goes on with it is not the next
// one written out (a cursor move elsewhere, a clear): the line ends where it was cut.
void CloseOpenLine(int unlessRow) {
  if (g_screen.openRow != 0 && g_screen.openRow != unlessRow) {
    Out("\n");
    g_screen.openRow = 0;
  }
}

// Plain output writes lines as the program wrote them, not as the screen cut them: a row whose text ran
// past the last column is written out whole (its trailing blanks are part of the line) and without a
// line end, and the row that goes on with it follows on the same output line.
void EmitRow(int row) {
  RowState& st = g_screen.state[static_cast<size_t>(row - 1)];
  CloseOpenLine(row);
  std::string text;
  if (st.wraps) {
    for (int c = 1; c <= g_screen.columns; ++c) text += static_cast<char>(At(row, c).ch);
  } else {
    text = RowText(row);
  }
  text = PlainText(std::move(text));
  if (st.partialEmitted > 0)
    text = text.size() > static_cast<size_t>(st.partialEmitted) ? text.substr(static_cast<size_t>(st.partialEmitted))
                                                                : std::string();
  if (st.wraps) {
    Out(text);
    g_screen.openRow = row < g_screen.rows ? row + 1 : row;  // the last row scrolls up before the next one is written
  } else {
    Out(text + "\n");
    g_screen.openRow = 0;
  }
  st.dirty = false;
  st.emitted = true;
  st.partialEmitted = 0;
}

// Plain output: the cursor leaves its row (forceNewline: by a line end, which writes even an empty line).
void LeaveRow(bool byLineEnd) {
  if (g_screen.terminal) return;
  RowState& st = g_screen.state[static_cast<size_t>(g_screen.row - 1)];
  if (st.dirty || (byLineEnd && !st.emitted) || st.partialEmitted > 0) EmitRow(g_screen.row);
}

void EmitDirtyRows() {
  if (g_screen.terminal) return;
  for (int r = 1; r <= g_screen.rows; ++r)
    if (g_screen.state[static_cast<size_t>(r - 1)].dirty) EmitRow(r);
}

void MarkDirty(int row) {
  if (!g_screen.terminal) g_screen.state[static_cast<size_t>(row - 1)].dirty = true;
}

void ScrollUp() {
  EmitDirtyRows();
  for (int r = 1; r < g_screen.rows; ++r) {
    for (int c = 1; c <= g_screen.columns; ++c) At(r, c) = At(r + 1, c);
    g_screen.state[static_cast<size_t>(r - 1)] = g_screen.state[static_cast<size_t>(r)];
  }
  for (int c = 1; c <= g_screen.columns; ++c) At(g_screen.rows, c) = Cell{' ', TextAttr};
  g_screen.state[static_cast<size_t>(g_screen.rows - 1)] = RowState{};
}

void LineFeed() {
  LeaveRow(true);
  if (g_screen.row < g_screen.rows) {
    ++g_screen.row;
  } else {
    ScrollUp();
  }
  if (g_screen.terminal) {
    Out("\n");
    if (g_screen.column > 1) {  // a terminal may return to column 1 on a line feed; the PC does not
      char buf[24];
      std::snprintf(buf, sizeof buf, "\r\x1b[%dC", g_screen.column - 1);
      Out(buf);
    }
  }
}

void PutChar(uint8_t c) {
  Cell& cell = At(g_screen.row, g_screen.column);
  cell.ch = c;
  cell.attr = TextAttr;
  MarkDirty(g_screen.row);
  if (g_screen.terminal) {
    TermAttr(TextAttr);
    std::string s;
    AppendGlyph(s, c);
    Out(s);
  }
  if (g_screen.column < g_screen.columns) {
    ++g_screen.column;
  } else {  // wrap to the next line
    if (g_screen.terminal) Out("\r");
    g_screen.state[static_cast<size_t>(g_screen.row - 1)].wraps = true;
    g_screen.column = 1;
    LeaveRow(true);
    if (g_screen.row < g_screen.rows) {
      ++g_screen.row;
    } else {
      ScrollUp();
    }
    if (g_screen.terminal) Out("\n");
  }
}

// The next byte of an escape sequence: a terminal sends them together, but a slow line may split them.
int SequenceByte(Host& host) {
  for (int tries = 0;; ++tries) {
    const int c = host.ReadKeyByte(false);
    if (c != kNoKey || tries == 10) return c;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

[[gnu::noinline]] void FetchEscapeSequence(Host& host);

// Keyboard: turns host bytes into PC keys on the pending queue. Returns false at the end of input.
// (Polled between the lines of every nodelist: the usual answer, no key, takes this short path.)
bool FetchKey(bool wait) {
  Host& host = CurrentHost();
  const int b = host.ReadKeyByte(wait);
  if (b == kNoKey) return true;
  if (b == kEndOfInput) return false;
  if (b != 0x1B) {
    // Backspace and Enter as the PC keyboard gives them.
    g_screen.pendingKeys.push_back(b == 0x7F ? 8 : (b == '\n' ? '\r' : b));
    return true;
  }
  FetchEscapeSequence(host);
  return true;
}

// The keys of the bytes after an ESC: ESC [ ... final, or ESC O x. A lone ESC is the Esc key.
void FetchEscapeSequence(Host& host) {
  int next = SequenceByte(host);
  if (next != '[' && next != 'O') {
    g_screen.pendingKeys.push_back(0x1B);
    if (next >= 0) g_screen.pendingKeys.push_back(next);
    return;
  }
  std::string seq(1, static_cast<char>(next));
  for (int i = 0; i < 8; ++i) {
    const int c = SequenceByte(host);
    if (c < 0) break;
    seq += static_cast<char>(c);
    if (c >= 0x40 && c <= 0x7E && !(i == 0 && c == '[')) break;
  }
  int scan = 1;  // an extended key NODECOMP has no use for
  if (seq == "[21~")
    scan = 68;  // F10
  else if (seq == "[A")
    scan = 72;
  else if (seq == "[B")
    scan = 80;
  else if (seq == "[C")
    scan = 77;
  else if (seq == "[D")
    scan = 75;
  g_screen.pendingKeys.push_back(0);
  g_screen.pendingKeys.push_back(scan);
}

}  // namespace

uint16_t Cp437ToUnicode(uint8_t c) { return c < 0x80 ? c : kCp437High[c - 0x80]; }

void AppendUtf8(std::string& out, uint16_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

void ConsoleInit() {
  Host& host = CurrentHost();
  host.ScreenSize(&g_screen.rows, &g_screen.columns);
  if (g_screen.rows < 1) g_screen.rows = 25;
  if (g_screen.columns < 1) g_screen.columns = 80;
  g_screen.cells.assign(static_cast<size_t>(g_screen.rows * g_screen.columns), Cell{});
  g_screen.state.assign(static_cast<size_t>(g_screen.rows), RowState{});
  g_screen.row = g_screen.rows;
  g_screen.column = 1;
  g_screen.shape = kNormalCursorShape;
  g_screen.terminal = !g_hold && host.OutputIsTerminal();
  g_screen.utf8 = g_screen.terminal && host.OutputIsUtf8();
  g_screen.lastSgr = -1;
  g_screen.pendingKeys.clear();
  g_screen.openRow = 0;
  TextAttr = 7;
}

void ConWrite(std::string_view text) {
  if (g_screen.cells.empty()) ConsoleInit();
  for (char ch : text) {
    const uint8_t c = static_cast<uint8_t>(ch);
    switch (c) {
      case '\r':
        g_screen.column = 1;
        if (g_screen.terminal) Out("\r");
        break;
      case '\n':
        LineFeed();
        break;
      case '\a':
        if (g_screen.terminal) Out("\a");
        break;
      case '\b':
        if (g_screen.column > 1) {
          --g_screen.column;
          if (g_screen.terminal) Out("\b");
        }
        break;
      default:
        PutChar(c);
        break;
    }
  }
}

void ConWriteLn(std::string_view text) {
  ConWrite(text);
  ConWrite("\r\n");
}

void ClearScreen(uint8_t attribute) {
  if (g_screen.cells.empty()) ConsoleInit();
  EmitDirtyRows();  // plain output: what was on the screen still reaches the log
  if (!g_screen.terminal) CloseOpenLine(0);
  for (Cell& c : g_screen.cells) c = Cell{' ', attribute};
  for (RowState& s : g_screen.state) s = RowState{};
  if (g_screen.terminal) {
    g_screen.lastSgr = -1;
    TermAttr(attribute);
    Out("\x1b[2J");
    TermMoveTo(g_screen.row, g_screen.column);
  }
}

void ConClrScr() {
  ClearScreen(TextAttr);
  SetCursorPosition(1, 1);
}

void ConClrEol() {
  if (g_screen.cells.empty()) ConsoleInit();
  bool changed = false;
  for (int c = g_screen.column; c <= g_screen.columns; ++c) {
    Cell& cell = At(g_screen.row, c);
    if (cell.ch != ' ' || cell.attr != TextAttr) changed = true;
    cell = Cell{' ', TextAttr};
  }
  if (changed) MarkDirty(g_screen.row);
  if (g_screen.terminal) {
    TermAttr(TextAttr);
    Out("\x1b[K");
  }
}

void SetCursorPosition(int row, int column) {
  if (g_screen.cells.empty()) ConsoleInit();
  if (row < 1 || row > g_screen.rows || column < 1 || column > g_screen.columns) return;
  if (row != g_screen.row) LeaveRow(false);
  g_screen.row = row;
  g_screen.column = column;
  TermMoveTo(row, column);
}

void ConGotoXY(int column, int row) { SetCursorPosition(row, column); }
int ConWhereX() { return g_screen.column; }
int ConWhereY() { return g_screen.row; }
int ConRows() {
  if (g_screen.cells.empty()) ConsoleInit();
  return g_screen.rows;
}
int ConColumns() {
  if (g_screen.cells.empty()) ConsoleInit();
  return g_screen.columns;
}

uint8_t ReadAttribute(int row, int column) {
  if (g_screen.cells.empty()) ConsoleInit();
  if (row < 1 || row > g_screen.rows || column < 1 || column > g_screen.columns) return 7;
  return At(row, column).attr;
}

void FastWrite(int row, int column, uint8_t attribute, std::string_view text) {
  if (g_screen.cells.empty()) ConsoleInit();
  if (row < 1 || row > g_screen.rows || column < 1 || column > g_screen.columns) return;
  std::string glyphs;
  int c = column;
  for (char ch : text) {
    if (c > g_screen.columns) break;
    At(row, c) = Cell{static_cast<uint8_t>(ch), attribute};
    AppendGlyph(glyphs, static_cast<uint8_t>(ch));
    ++c;
  }
  MarkDirty(row);
  if (g_screen.terminal) {
    Out("\x1b"
        "7");
    TermMoveTo(row, column);
    g_screen.lastSgr = -1;
    TermAttr(attribute);
    Out(glyphs);
    Out("\x1b"
        "8");
    g_screen.lastSgr = -1;
  }
}

void SetCursorShape(uint16_t shape) {
  if (g_screen.cells.empty()) ConsoleInit();
  g_screen.shape = shape;
  if (g_screen.terminal) Out(shape == kHiddenCursor ? "\x1b[?25l" : "\x1b[?25h");
}

uint16_t CursorShape() { return g_screen.shape; }

std::string ConRowText(int row) {
  if (g_screen.cells.empty()) ConsoleInit();
  if (row < 1 || row > g_screen.rows) return std::string();
  return RowText(row);
}

bool ConKeyPressed() {
  CheckBreak();
  if (!g_screen.pendingKeys.empty()) return true;
  FetchKey(false);
  return !g_screen.pendingKeys.empty();
}

int ConReadKey() {
  if (g_screen.cells.empty()) ConsoleInit();
  CheckBreak();
  if (g_screen.pendingKeys.empty()) FetchKey(false);
  if (g_screen.pendingKeys.empty()) {
    // About to wait: plain output shows what the operator is asked, including the partly written line.
    ConFlush();
    if (!g_screen.terminal) {
      RowState& st = g_screen.state[static_cast<size_t>(g_screen.row - 1)];
      const std::string text = PlainText(RowText(g_screen.row).substr(0, static_cast<size_t>(g_screen.column - 1)));
      if (text.size() > static_cast<size_t>(st.partialEmitted)) {
        CloseOpenLine(g_screen.row);
        Out(text.substr(static_cast<size_t>(st.partialEmitted)));
        st.partialEmitted = static_cast<int>(text.size());
      }
    }
  }
  while (g_screen.pendingKeys.empty()) {
    CheckBreak();
    if (!FetchKey(true) && g_screen.pendingKeys.empty()) {
      CheckBreak();  // input that ended because of a break ends the run rather than answering
      return -1;
    }
  }
  const int k = g_screen.pendingKeys.front();
  g_screen.pendingKeys.pop_front();
  return k;
}

void ConHoldOutput(bool hold) { g_hold = hold; }

std::string ConTakeHeldOutput() {
  std::string text;
  text.swap(g_held);
  return text;
}

void ConFlush() {
  if (g_screen.cells.empty()) return;
  if (!g_screen.terminal) {
    for (int r = 1; r <= g_screen.rows; ++r)
      if (r != g_screen.row && g_screen.state[static_cast<size_t>(r - 1)].dirty) EmitRow(r);
  }
}

void ConFinish() {
  if (g_screen.cells.empty()) return;
  if (g_screen.terminal) {
    Out("\x1b[0m\x1b[?25h");
    g_screen.lastSgr = 7;
    g_screen.shape = kNormalCursorShape;
    return;
  }
  EmitDirtyRows();
  RowState& st = g_screen.state[static_cast<size_t>(g_screen.row - 1)];
  if (st.partialEmitted > 0) EmitRow(g_screen.row);
  CloseOpenLine(0);
}
