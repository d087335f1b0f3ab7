// Test equipment for the control-file subsystem: a fresh nodelist directory under /tmp that is also the
// working directory (where the engine's TACCESS.ERR goes), the mail system's directory <dir>/sys beside
// it, a FaultHost over the Linux host (captured screen, failure seams), the keyed engine started, and
// readers for the dial table and the PCP list.
#pragma once

#include <gtest/gtest.h>

#include <sys/time.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compile/index_reader.h"
#include "control/control_file.h"
#include "control/dial_entry.h"
#include "keyed/compiled_set.h"
#include "dos/console.h"
#include "frame/locate.h"
#include "frame/run.h"
#include "frame/run_report.h"
#include "frame/system_file.h"
#include "keyed/engine.h"
#include "testing/fault_host.h"
#include "tests/support/files.h"
#include "tests/support/test_dir.h"

namespace control_test {

namespace fs = std::filesystem;

// A dial table entry as a test reads it back: the key it is found under and the record's fields.
struct DialRow {
  std::string key;
  std::string text;
  int16_t cost;
  uint16_t speed;
  bool operator==(const DialRow& o) const {
    return key == o.key && text == o.text && cost == o.cost && speed == o.speed;
  }
};

inline std::ostream& operator<<(std::ostream& os, const DialRow& r) {
  return os << "{" << r.key << " '" << r.text << "' " << r.cost << " " << r.speed << "}";
}

class ControlDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path();
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldCwd_ = cwd;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    fs::create_directory(Path("sys"));
    host_ = std::make_unique<FaultHost>(&CurrentHost());
    SetHost(host_.get());
    ResetFrameState();
    ResetEngineState();
    RunReportReset();
    InstallExitHandlerForTests(true);
    SystemConfig.NodelistDir = dir_ + "/";
    SystemConfig.OwnAddress = NetAddress{2, 270, 17, 0};
    SystemDir = dir_ + "/sys/";
    ASSERT_EQ(RunCatchingEnd(EngineInit), -1);
    DatabaseOpen = true;
  }

  void TearDown() override {
    host_->Disarm();
    DatabaseOpen = false;
    InstallExitHandlerForTests(false);
    SetHost(nullptr);
    ASSERT_EQ(chdir(oldCwd_.c_str()), 0);
  }

 public:
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  void Write(const std::string& name, const std::string& content) const {
    ASSERT_TRUE(test_support::WriteFile(Path(name), content)) << name;
  }

  std::string Read(const std::string& name) const { return test_support::ReadFile(Path(name)); }

  // The file of that name in any case, as NODECOMP finds it (empty when there is none).
  std::string ReadAnyCase(const std::string& name) const {
    auto lower = [](std::string t) {
      for (char& c : t) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      return t;
    };
    for (const auto& e : fs::directory_iterator(dir_))
      if (lower(e.path().filename().string()) == lower(name)) return Read(e.path().filename().string());
    return std::string();
  }

  bool Exists(const std::string& name) const { return fs::exists(Path(name)); }

  // Sets a file's modification time (seconds since 1970; whole 2-second steps keep DOS times exact).
  void SetTime(const std::string& name, long seconds) const {
    struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimes(Path(name).c_str(), times), 0) << name;
  }

  // Runs the control file step over MGNODE.CTL with this content; the exit code (-1: it returned) and
  // the screen output are kept.
  int RunControl(const std::string& control) {
    Write("MGNODE.CTL", control);
    return RunControlFile();
  }
  int RunControlFile() {
    host_->TakeOutput();
    settings_ = ControlSettings{};
    // The step stages the dial table and PCP list; the compiled set's commit puts them in place.
    const int code = RunCatchingEnd([&] {
      ProcessControlFile(settings_);
      CommitCompiledSet();
    });
    ConFinish();
    output_ = host_->TakeOutput();
    return code;
  }

  // Every entry of the dial table in key order, read through its index.
  std::vector<DialRow> DialTable() {
    std::vector<DialRow> rows;
    const std::string data = Read("PHONE.MGA");
    for (const compile_test::IndexEntry& e : compile_test::ReadIndexFile(dir_, "PHONE.MGX", 20, false)) {
      const size_t at = static_cast<size_t>(e.ref) * kDialEntrySize;
      if (e.ref < 1 || at + kDialEntrySize > data.size()) {
        ADD_FAILURE() << "reference " << e.ref << " outside PHONE.MGA";
        continue;
      }
      const DialEntry entry = DecodeDialEntry(reinterpret_cast<const uint8_t*>(data.data() + at));
      rows.push_back(DialRow{e.key, entry.DialText.str(), entry.Cost, entry.Speed});
    }
    return rows;
  }

  // The files the staged writing must never leave behind.
  std::vector<std::string> StagedLeftovers() const {
    std::vector<std::string> out;
    for (const char* name : {"PHONE.NWA", "PHONE.NWX", "Pcp.New"})
      if (Exists(name)) out.push_back(name);
    return out;
  }

  TestDir tmp_{"mgctl-"};
  std::string dir_;
  std::string oldCwd_;
  std::unique_ptr<FaultHost> host_;
  ControlSettings settings_;
  std::string output_;
};

}  // namespace control_test
