// Fuzz target: any bytes as the settings file "Mg.Sys", read by NODECOMP's own start-up path.
// Every input ends the reader either with the settings taken or with one of its messages and exit code 2.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "frame/locate.h"
#include "frame/run.h"
#include "frame/system_file.h"
#include "testing/fault_host.h"
#include "tests/support/files.h"
#include "work_dir.h"

namespace {
std::string Directory() {
  static std::string dir = [] {
    const std::string pattern = MakeFuzzWorkDir("mgfuzz-");
    return std::string(pattern);
  }();
  return dir;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FaultHost host(&CurrentHost());  // captures the screen output
  SetHost(&host);
  test_support::WriteFile(Directory() + "/Mg.Sys", std::string_view(reinterpret_cast<const char*>(data), size));
  const int code = RunCatchingEnd([] {
    FrameInit();
    SystemDir = Directory() + "/";
    ReadSystemFile();
  });
  if (code != -1 && code != 2) std::abort();  // only the settings message may end this run
  if (code == -1 && SystemConfig.NodelistDir.length() > 65) std::abort();
  host.TakeOutput();
  // The checks on an image of exactly the file's first bytes, and the fields of any image.
  SystemImage image{};
  for (size_t i = 0; i < size && i < image.size(); ++i) image[i] = data[i];
  SystemImageProblem(image);
  NodelistDirOf(DecodeSystemFields(image));
  return 0;
}
