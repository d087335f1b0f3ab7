// Fuzz target: any bytes as the old folder file FOLDER.OLD, converted by a whole Trayshift run in a
// directory of its own. Every input converts: the new FOLDER.SYS holds 122 bytes for every whole 135-byte
// record, the old file is left as it was, and no file of another name stays behind.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/files.h"
#include "trayshift/trayshift_run.h"
#include "work_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string& Directory() {
  static const std::string dir = [] {
    const std::string pattern = MakeFuzzWorkDir("mgfuzz-folder-");
    if (chdir(pattern.c_str()) != 0) std::abort();
    return std::string(pattern);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = Directory();
  for (const auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
  test_support::WriteFile(dir + "/FOLDER.OLD", std::string_view(reinterpret_cast<const char*>(data), size));
  static std::FILE* sink = std::fopen("/dev/null", "w");
  if (RunTrayshift(sink) != kTrayshiftConverted) std::abort();
  if (fs::file_size(dir + "/FOLDER.SYS") != (size / 135) * 122) std::abort();
  const std::vector<uint8_t> old = test_support::ReadFileBytes(dir + "/FOLDER.OLD");
  if (old != std::vector<uint8_t>(data, data + size)) std::abort();
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    (void)e;
    ++files;
  }
  if (files != 2) std::abort();
  return 0;
}
