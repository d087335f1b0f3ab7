// Test fixture of the keyed engine: a fresh temporary directory as the current directory (the engine
// writes TACCESS.ERR there), a FaultHost over the real host with a fixed clock and country, the console
// and the engine started, and helpers to run code that ends the run and to read files whole.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "dos/console.h"
#include "dos/file.h"
#include "dos/linux_host.h"
#include "frame/run.h"
#include "keyed/engine.h"
#include "keyed/page_stack.h"
#include "testing/fault_host.h"
#include "tests/support/files.h"
#include "tests/support/test_dir.h"

namespace keyed_test {

using test_support::ReadFileBytes;
using test_support::WriteFile;

inline bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Keys "0001", "0002", ...: zero-padded numbers, so text order is numeric order.
inline std::string NumKey(int n, int width = 4) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*d", width, n);
  return buf;
}

// What a run that ended through Terminate left behind.
struct Ended {
  int exitCode = -1;
  std::string report;  // TACCESS.ERR, empty when absent
  std::string screen;  // console output
};

class KeyedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldDir_ = cwd;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    fault_.SetNow(LocalDateTime{1990, 1, 5, 13, 5, 0});
    // Month-day-year with "-", ":" and the 12-hour clock (DOS country 1).
    ResetFrameState();
    ResetEngineState();
    InstallExitHandlerForTests(true);
    DatabaseOpen = true;
    EngineInit();
  }

  void TearDown() override {
    ResetEngineState();
    ResetFrameState();
    EXPECT_EQ(chdir(oldDir_.c_str()), 0);
  }

  // Runs body, which must end the run; collects exit code, report and screen. Afterwards the engine state
  // a fatal end leaves behind (DbError, cached pages) is cleared for the next step of the test.
  Ended RunEnding(const std::function<void()>& body) {
    fault_.TakeOutput();
    Ended e;
    e.exitCode = RunCatchingEnd(body);
    ConFlush();
    e.screen = fault_.TakeOutput();
    const std::vector<uint8_t> r = ReadFileBytes("TACCESS.ERR");
    e.report.assign(r.begin(), r.end());
    fault_.Disarm();
    PageStackReset();
    DbError = 0;
    ConsoleInit();
    return e;
  }

  // The report's first line as this fixture's clock and country make it.
  static std::string Heading() { return "Vodiv Idazod Fatal Error generated at     1:05p  1-05-90\r\n"; }

  // A handle left open by a run that ended: closed without any engine step.
  static void Abandon(DataFile& f) {
    if (f.handle != kNoHandle) FileClose(f.handle);
    f.handle = kNoHandle;
  }
  static void Abandon(IndexFile& f) { Abandon(f.data); }

  LinuxHost real_;
  FaultHost fault_{&real_};
  HostScope installed_{&fault_};
  TestDir tmp_{"mg_keyed_"};
  std::string dir_;
  std::string oldDir_;
};

}  // namespace keyed_test
