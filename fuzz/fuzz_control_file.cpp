// Fuzz target: any bytes as the control file MGNODE.CTL and the PCP list Pcp.Dat (split where the first
// byte says), through whole control-file runs in a mail directory that holds lists to incorporate.
//  1. The line reader over the control file's bytes: every line fits 255 characters, has no comment, no
//     leading blank and no trailing character of value 32 or less, and the reader comes to the end.
//  2. The control-file step: it returns (the control file is there and the disk is sound), writes no
//     TACCESS.ERR, and the files it stages for the set's commit are well-formed: the dial table's records
//     (PHONE.NWA) whole 49-byte records with texts of at most 40 characters, its index (PHONE.NWX) keys
//     of at most 20 characters in ascending order pointing at those records, the PCP list (Pcp.New)
//     whole 143-byte records with an area code and a dial string of at most 40.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "control/control_file.h"
#include "control/line_reader.h"
#include "dos/file.h"
#include "frame/locate.h"
#include "frame/run.h"
#include "frame/system_file.h"
#include "keyed/engine.h"
#include "testing/fault_host.h"
#include "tests/support/files.h"
#include "text/text_util.h"
#include "work_dir.h"

namespace {

namespace fs = std::filesystem;

using test_support::ReadFile;
using test_support::WriteFile;

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  WriteFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
}

// The nodelist directory (also the working directory) and the mail system's directory <dir>/sys with
// lists that PVTLIST and POINTLIST lines can name.
const std::string& Directory() {
  static const std::string dir = [] {
    const std::string pattern = MakeFuzzWorkDir("mgfuzzctl-");
    const std::string d = pattern;
    fs::create_directory(d + "/sys");
    WriteFile(d + "/sys/A.PVT", "Zone,3,Z\r\n,1,N,L,Sysop_One,-,300\r\n\x1A");
    WriteFile(d + "/sys/NODES.001", ",2,N,L,Sysop_Two,-,300\r\n");
    WriteFile(d + "/sys/PTS.TXT", ",1,P,L,Point_One,-,300\r\n");
    if (chdir(d.c_str()) != 0) std::abort();
    return d;
  }();
  return dir;
}

void CheckReader(const std::string& path) {
  LineReader reader;
  if (ReaderOpen(reader, CountedString(path), 128) != 0) std::abort();
  const uint32_t size = static_cast<uint32_t>(fs::file_size(path));
  for (uint32_t step = 0;; ++step) {
    if (step > size + 2) std::abort();  // every call but the last takes at least one character
    const CountedString line = ReaderNextLine(reader);
    const int n = line.length();
    if (n > 255 || (n > 0 && (line[0] == ' ' || line[n - 1] <= 32)) || line.view().find(';') != std::string::npos)
      std::abort();
    if (ReaderAtEnd(reader)) break;
  }
  ReaderClose(reader);
}

void CheckDialTable(const std::string& dir) {
  const std::string data = ReadFile(dir + "/PHONE.NWA");
  if (data.size() < 49 || data.size() % 49 != 0) std::abort();
  const int32_t records = static_cast<int32_t>(data.size() / 49);
  for (int32_t r = 1; r < records; ++r)
    if (static_cast<uint8_t>(data[static_cast<size_t>(r) * 49 + 4]) > 40) std::abort();
  const int code = RunCatchingEnd([&] {
    PageStackReset();
    IndexFile index;
    IndexOpen(index, CountedString(dir + "/PHONE.NWX"), 20, false);
    if (!DbOk) std::abort();
    CountedString key, previous;
    int32_t reference = 0;
    for (bool first = true;; first = false) {
      KeyNext(index, reference, key);
      if (!DbOk) break;
      if (key.length() > 20 || reference < 1 || reference >= records) std::abort();
      if (!first && !(previous.view() < key.view())) std::abort();
      previous = key;
    }
    IndexClose(index);
  });
  if (code != -1) std::abort();
}

void CheckPcpList(const std::string& dir) {
  if (!fs::exists(dir + "/Pcp.New")) return;
  const std::string list = ReadFile(dir + "/Pcp.New");
  if (list.size() % 143 != 0) std::abort();
  for (size_t at = 0; at < list.size(); at += 143) {
    if (list[at] == 0 && list[at + 1] == 0) std::abort();
    if (static_cast<uint8_t>(list[at + 102]) > 40) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FaultHost host(&CurrentHost());  // captures the screen output
  SetHost(&host);
  const std::string& dir = Directory();
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename() != "sys") fs::remove(e.path());

  const size_t split = size == 0 ? 0 : 1 + static_cast<size_t>(data[0]) * (size - 1) / 255;
  WriteFile(dir + "/MGNODE.CTL", data + (size ? 1 : 0), split - (size ? 1 : 0));
  if (size > split) WriteFile(dir + "/Pcp.Dat", data + split, size - split);
  WriteFile(dir + "/MGNET.PVT", ",9,Old,L,Sysop_Old,-,300\r\n");
  CheckReader(dir + "/MGNODE.CTL");

  ConsoleInit();
  SystemConfig.NodelistDir = dir + "/";
  SystemConfig.OwnAddress = NetAddress{2, 270, 17, 0};
  SystemDir = dir + "/sys/";
  static ControlSettings settings;
  const int code = RunCatchingEnd([] {
    EngineInit();
    DatabaseOpen = true;
    ProcessControlFile(settings);
  });
  DatabaseOpen = false;
  host.TakeOutput();
  if (code != -1) std::abort();
  if (settings.ZoneCount > 255) std::abort();
  for (const PhoneOverride& p : settings.PhoneOverrides)
    if (p.number.length() > 40) std::abort();
  if (fs::exists(dir + "/TACCESS.ERR") || fs::exists(dir + "/sys/TACCESS.ERR")) std::abort();
  CheckDialTable(dir);
  CheckPcpList(dir);
  return 0;
}
