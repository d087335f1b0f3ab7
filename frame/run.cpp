#include "frame/run.h"

#include <exception>
#include <new>
#include <stdexcept>

#include "dos/file.h"
#include "dos/host.h"
#include "frame/colours.h"
#include "frame/error_text.h"
#include "frame/locate.h"
#include "frame/run_report.h"
#include "frame/system_file.h"
#include "frame/version.h"
#include "text/text_util.h"

std::array<uint8_t, 15> ColourTable{};
uint8_t StartAttribute = 7;
uint16_t NormalCursor = kNormalCursorShape;
std::array<uint8_t, 34> CountryInfo{};

namespace {

bool g_exitHandlerInstalled = false;
bool g_terminating = false;

// Reports an error number (low byte, high byte zero) and gives the exit code.
int ExitHandler(uint16_t code) {
  const uint8_t low = static_cast<uint8_t>(code & 0xFF);
  const uint8_t high = static_cast<uint8_t>(code >> 8);
  TextAttr = 7;
  if (high != 0 || low == 0) return low;
  TextAttr = ErrorColour();
  RunLog(LogMark::kError, ErrorText(low).str() + ", program aborted");
  ConWriteLn();
  ConWriteLn();
  ConWriteLn(ErrorText(low).view());
  ConWriteLn("Program aborted");
  TextAttr = 7;
  ConClrEol();
  return 1;
}

void OnBreak() { EndWithError(255); }

bool IsSeparator(uint8_t c) { return c == ',' || c == '-' || c == '.' || c == '/' || c == ':'; }

}  // namespace

namespace {

// Everything an end does but the throw: the report, the keyboard rate, the screen; returns the exit code.
int EndRun(uint16_t code) {
  int exitCode;
  // A break that came while the run was on its way to a quiet end (a second Ctrl-C just after the first
  // one stopped the compilation) ends it as a break all the same.
  if (!g_terminating && (code >> 8) != 0 && CurrentHost().BreakPending()) code = 255;
  if (g_terminating) {
    // An end inside the end (a failure while the error is being reported): no second report.
    exitCode = (code >> 8) != 0 ? (code & 0xFF) : ((code & 0xFF) == 0 ? 0 : 1);
  } else {
    struct Guard {
      Guard() { g_terminating = true; }
      ~Guard() { g_terminating = false; }
    } guard;
    if (g_exitHandlerInstalled) {
      exitCode = ExitHandler(code);
    } else {
      exitCode = code & 0xFF;
    }
    // The keyboard-rate hook would reset the BIOS key repeat here when the settings file switched the fast
    // one on (SystemConfig.FastKeyboard); Linux has no such setting, so there is nothing to reset.
    ConFinish();
  }
  return exitCode;
}

}  // namespace

void Terminate(uint16_t code) { throw RunEnded{EndRun(code)}; }

void EndQuietly(uint8_t exitCode) { Terminate(static_cast<uint16_t>(0x100 | exitCode)); }

void EndWithError(uint8_t errorNumber) { Terminate(errorNumber); }

void EndWithMessage(std::string_view message, uint8_t exitCode) {
  RunLog(LogMark::kError, std::string(message));
  TextAttr = ErrorColour();
  ConWrite(message);
  ConWriteLn();
  TextAttr = 7;
  EndQuietly(exitCode);
}

int RunCatchingEnd(const std::function<void()>& body) {
  // A C++ failure becomes the run-time error it stands for, and ends through Terminate like any other.
  auto endWith = [](uint8_t errorNumber) -> int {
    try {
      EndWithError(errorNumber);
    } catch (const RunEnded& e) {
      return e.exitCode;
    }
  };
  try {
    body();
    return -1;
  } catch (const RunEnded& e) {
    return e.exitCode;
  } catch (const std::bad_alloc&) {
    return endWith(203);  // "Heap overflow error"
  } catch (const std::out_of_range&) {
    return endWith(201);  // "Range check error"
  } catch (const std::length_error&) {
    return endWith(201);
  } catch (const std::exception&) {
    return endWith(217);  // an unexpected failure: reported by its number
  } catch (...) {
    return endWith(217);
  }
}

void InstallExitHandlerForTests(bool installed) { g_exitHandlerInstalled = installed; }

AbortKind CheckAbortKind() {
  if (CurrentHost().TakeInterrupt()) return AbortKind::Signal;
  if (!ConKeyPressed()) return AbortKind::None;
  const int key = ConReadKey();
  return key == 0 && ConKeyPressed() && ConReadKey() == 68 ? AbortKind::Key : AbortKind::None;
}

bool CheckAbort() { return CheckAbortKind() != AbortKind::None; }

char ReadYesNo() {
  if (QuietRun()) return 'N';  // a quiet run never waits: every question takes its default answer
  for (;;) {
    const int key = ConReadKey();
    if (key < 0) return 'N';  // no key can come: the safe answer
    const uint8_t k = UpperChar(static_cast<uint8_t>(key));
    if (k == 'Y' || k == 'N') return static_cast<char>(k);
  }
}

void ShowBanner() {
  ConClrScr();
  TextAttr = StartAttribute;
  ConWriteLn();
  ConWriteLn(std::string("NODECOMP ") + kMgVersion + " - Marrowgate nodelist compiler");
  ConWriteLn(kMgCopyright);
  ConWriteLn();
}

void ScreenInit() {
  ConsoleInit();
  NormalCursor = kNormalCursorShape;
  SystemConfig.SnowCheck = false;  // no adapter needs waiting for the retrace here
}

void FrameInit() {
  ScreenInit();
  CountryInfo = CurrentHost().CountryInformation();
  if (CountryInfo[7] != ',' && CountryInfo[7] != '.') CountryInfo[7] = ',';
  if (CountryInfo[9] != ',' && CountryInfo[9] != '.') CountryInfo[9] = '.';
  if (!IsSeparator(CountryInfo[11])) CountryInfo[11] = '-';
  if (!IsSeparator(CountryInfo[13])) CountryInfo[13] = ':';
  g_exitHandlerInstalled = false;
  g_terminating = false;
  // Until the start-up sets every slot to the screen's own attribute, an early error is shown in the
  // ordinary light grey rather than in attribute 0 (black on black).
  ColourTable.fill(7);
  StartAttribute = 7;
  SystemConfig.FastKeyboard = false;
  SetBreakHandler(OnBreak);
}

void ResetFrameState() {
  ResetDosState();
  ColourTable.fill(7);
  StartAttribute = 7;
  NormalCursor = kNormalCursorShape;
  CountryInfo.fill(0);
  CountryInfo[7] = ',';
  CountryInfo[9] = '.';
  CountryInfo[11] = '-';
  CountryInfo[13] = ':';
  g_exitHandlerInstalled = false;
  g_terminating = false;
  SystemConfig = SystemConfigRecord{};
  ProgramDir.Clear();
  SystemDir.Clear();
  PromptMark = false;
}

int RunNodecomp(const char* programName, const std::function<void()>& engineInit, const std::function<void()>& work) {
  int normalEnd = -1;
  const int ended = RunCatchingEnd([&] {
    FrameInit();
    // Main body.
    ScreenInit();
    StartAttribute = ReadAttribute(ConRows(), 1);
    // The Linux host reports DOS 6.22, so this test passes; it is kept for hosts that report less.
    if (CurrentHost().DosVersion() < 0x0300) {
      ConWriteLn("This program requires DOS 3.00 or higher.");
      EndQuietly(0);
    }
    g_exitHandlerInstalled = true;
    LocateProgramFiles(programName, "MG=");
    ReadSystemFile();
    if (engineInit) engineInit();
    TextAttr = StartAttribute;
    ColourTable.fill(StartAttribute);
    SetCursorShape(kHiddenCursor);
    ShowBanner();
    if (work) work();
    // A break that came after the last file operation (a second Ctrl-C while the end was near) still
    // ends the run as a break.
    CheckBreak();
    SetCursorShape(NormalCursor);
    TextAttr = StartAttribute;
    // The normal end, as EndQuietly(255) but without unwinding: nothing is left to unwind here, and the
    // first exception of a run costs the time to index the program's unwind tables.
    normalEnd = EndRun(0x100 | 255);
  });
  return ended != -1 ? ended : normalEnd;
}
