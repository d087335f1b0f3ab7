// Fuzz target: any bytes as nodelist sources.
//  1. The token reader over the bytes, driven by a script of ReadField, SkipField and SkipLine taken from
//     the bytes themselves: every token fits its text, positions never go back and never pass the end,
//     and the reader comes to the end.
//  2. A whole NODECOMP run with the bytes as the numbered nodelist, the private nodelist and the point
//     list (split as the first byte says), sometimes with a work area small enough for the sort to go to
//     disk: it ends normally (255), with an invalid Boss address or a nodelist without entries (2), or
//     with a work area too small for the sort (1), and no end leaves the temporary key files, the staged
//     indexes or the sort's work files behind.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "compile/compile_driver.h"
#include "compile/nodelist_reader.h"
#include "dos/file.h"
#include "frame/run.h"
#include "frame/system_file.h"
#include "keyed/engine.h"
#include "testing/fault_host.h"
#include "tests/support/files.h"
#include "text/command_line.h"
#include "text/text_util.h"
#include "work_dir.h"

namespace {

namespace fs = std::filesystem;

void Put(const std::string& path, const uint8_t* data, size_t size) {
  test_support::WriteFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
}

// The mail directory: <dir>/sys with the program file and Mg.Sys (the system directory, where the sort's
// work files go), the nodelists in <dir> itself.
const std::string& Directory() {
  static const std::string dir = [] {
    const std::string pattern = MakeFuzzWorkDir("mgfuzz-");
    const std::string d = pattern;
    fs::create_directory(d + "/sys");
    test_support::WriteFile(d + "/sys/nodecomp", "program");
    std::vector<uint8_t> image(SysFile::kSize, 0);
    std::copy_n("VeLu", 5, image.begin());
    PutLe16(&image[SysFile::kRevision], SysFile::kRevisionLevel);
    const std::string nodelistDir = d + "/";
    std::copy(nodelistDir.begin(), nodelistDir.end(), image.begin() + SysFile::kNodelistDir);
    PutLe16(&image[SysFile::kOwnAddress], 2);
    PutLe16(&image[SysFile::kOwnAddress + 2], 270);
    PutLe16(&image[SysFile::kOwnAddress + 4], 17);
    SealSystemFile(image.data());
    Put(d + "/sys/Mg.Sys", image.data(), image.size());
    if (chdir(d.c_str()) != 0) std::abort();
    return d;
  }();
  return dir;
}

void ReadWithScript(const std::string& path, const uint8_t* data, size_t size) {
  const int handle = FileOpen(path.c_str(), kOpenReadDenyWrite);
  if (handle == kNoHandle) std::abort();
  static NodelistReader reader;
  ReaderStart(reader, handle);
  CountedString token;
  uint32_t last = reader.SourcePosition;
  uint32_t state = static_cast<uint32_t>(size) * 2654435761u;
  for (size_t step = 0;; ++step) {
    if (step > 4 * size + 16) std::abort();  // the reader must come to the end
    state = state * 1664525u + 1013904223u + (size ? data[step % size] : 0);
    switch ((state >> 24) % 3) {
      case 0:
        ReadField(reader, token);
        if (token.length() > 255) std::abort();
        break;
      case 1:
        SkipField(reader);
        break;
      default:
        SkipLine(reader);
        break;
    }
    if (reader.SourcePosition < last || reader.SourcePosition > size + 1) std::abort();
    last = reader.SourcePosition;
    if (SourceAtEnd(reader) && reader.SourcePosition >= size) break;
  }
  FileClose(handle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FaultHost host(&CurrentHost());  // captures the screen output, no keys
  SetHost(&host);
  const std::string& dir = Directory();
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename() != "sys") fs::remove(e.path());
  test_support::WriteFile(dir + "/MGNODE.CTL", "; nothing to control\r\n");

  Put(dir + "/source.txt", data, size);
  ReadWithScript(dir + "/source.txt", data, size);
  fs::remove(dir + "/source.txt");

  const uint8_t how = size > 0 ? data[0] : 0;
  const size_t third = size / 3;
  switch (how % 4) {
    case 0:
      Put(dir + "/NODELIST.001", data, size);
      break;
    case 1:
      Put(dir + "/MGNET.PVT", data, size);
      break;
    case 2:
      Put(dir + "/NODELIST.001", data, size / 2);
      Put(dir + "/MGPOINT.PVT", data + size / 2, size - size / 2);
      break;
    default:
      Put(dir + "/NODELIST.001", data, third);
      Put(dir + "/MGNET.PVT", data + third, third);
      Put(dir + "/MGPOINT.PVT", data + 2 * third, size - 2 * third);
      break;
  }
  host.SetMemory((how & 4) ? 16000 : 4u * 1024u * 1024u);
  host.SetProgramPath(dir + "/sys/nodecomp");
  host.SetEnvironment({});
  host.SetKeys("");
  SetCommandLine({"/F"});
  const int code = RunNodecomp("nodecomp", EngineInit, CompileNodelists);
  const std::string output = host.TakeOutput();
  // 255 a normal end; 2 an invalid Boss address or a numbered nodelist without entries; 1 only a sort
  // that found its work area too small.
  if (code != 255 && code != 2 && !(code == 1 && output.find("Index sort failed: 3") != std::string::npos))
    std::abort();
  // Whatever the end, nothing of the compilation stays behind (the sort's work files and the engine's
  // report would be in the system directory, sys/).
  for (const char* name : {"mgnode.tmp", "mguser.tmp", "NodeList.New", "UserList.New", "sys/SortWork.Tm1",
                           "sys/SortWork.Tm2", "sys/TACCESS.ERR", "SortWork.Tm1"})
    if (fs::exists(dir + "/" + name)) std::abort();
  return 0;
}
