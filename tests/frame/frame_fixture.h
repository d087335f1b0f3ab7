// A NODECOMP run inside a test: a fresh directory holding the program file "nodecomp" and a settings file,
// a FaultHost that captures the output (plain, or as a terminal) and scripts the keys, and the frame's
// RunNodecomp with the test's own work in place of the compile driver.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "dos/console.h"
#include "frame/run.h"
#include "frame/system_file.h"
#include "testing/fault_host.h"
#include "tests/support/test_dir.h"

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Relative names ("Mg.Sys" in the current directory) resolve in the test's own directory.
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) != nullptr) savedCwd_ = cwd;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    dir_.Write("nodecomp", "program");
    host_.SetProgramPath(dir_ / "nodecomp");
    host_.SetEnvironment({});
    host_.SetCurrentDirectory(dir_.path());
  }
  void TearDown() override {
    if (!savedCwd_.empty() && chdir(savedCwd_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << savedCwd_;
  }

  // A valid settings-file image with the given fields.
  static SystemImage Image(const SystemFields& fields = SystemFields()) {
    SystemImage image = NewSystemImage();
    EncodeSystemFields(image, fields);
    SealSystemFile(image.data());
    return image;
  }
  static std::string Bytes(const SystemImage& image) {
    return std::string(reinterpret_cast<const char*>(image.data()), image.size());
  }
  void WriteSettings(const std::string& bytes, const std::string& name = "Mg.Sys") { dir_.Write(name, bytes); }

  // Runs NODECOMP's start-up, then work, then the normal end; returns the exit code.
  int Run(const std::function<void()>& work = nullptr) { return RunNodecomp("nodecomp", nullptr, work); }

  // The screen rows that hold text, as "row: text" lines.
  static std::vector<std::string> ScreenLines() {
    std::vector<std::string> lines;
    for (int row = 1; row <= ConRows(); ++row)
      if (!ConRowText(row).empty()) lines.push_back(std::to_string(row) + ": " + ConRowText(row));
    return lines;
  }

  TestDir dir_;
  Host* real_ = &CurrentHost();  // the host the test's own one wraps
  FaultHost host_{real_};
  HostScope installed_{&host_};
  std::string savedCwd_;
};
