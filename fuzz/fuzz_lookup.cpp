// Fuzz target: mglookup's questions over any bytes, against a small compiled set (names with accents in
// code page 437, a point list in code page 866, a dial table). The bytes are split at the first two zero
// bytes into an address text, a name text and a number text:
//  - the address: answered (0), not found (1) or refused (64);
//  - the name, as --sysop in code page 437 and with the point list named code page 866, and as the flag of
//    --all: answered, not found or refused;
//  - the number, as --cost: costed (0), no cost (1) or refused (64), and refused unless it is digits and
//    hyphens;
// and whatever comes out on standard output is UTF-8.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compile/compile_driver.h"
#include "frame/run.h"
#include "frame/system_file.h"
#include "keyed/engine.h"
#include "testing/fault_host.h"
#include "text/command_line.h"
#include "text/text_util.h"
#include "tools/charset.h"
#include "tools/mglookup.h"
#include "work_dir.h"

namespace {

namespace fs = std::filesystem;

// The mail directory with its compiled set, made once: <dir>/sys holds the program file and Mg.Sys.
const std::string& Directory(FaultHost& host) {
  static const std::string dir = [&host] {
    const std::string pattern = MakeFuzzWorkDir("mglookup-fuzz-");
    const std::string d = pattern;
    fs::create_directory(d + "/sys");
    std::ofstream(d + "/sys/nodecomp") << "program";
    std::vector<uint8_t> image(SysFile::kSize, 0);
    std::copy_n("VeLu", 5, image.begin());
    PutLe16(&image[SysFile::kRevision], SysFile::kRevisionLevel);
    const std::string nodelistDir = d + "/";
    std::copy(nodelistDir.begin(), nodelistDir.end(), image.begin() + SysFile::kNodelistDir);
    PutLe16(&image[SysFile::kCountryCode], 49);
    PutLe16(&image[SysFile::kOwnAddress], 2);
    PutLe16(&image[SysFile::kOwnAddress + 2], 270);
    PutLe16(&image[SysFile::kOwnAddress + 4], 17);
    SealSystemFile(image.data());
    std::ofstream(d + "/sys/Mg.Sys", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    std::ofstream(d + "/MGNODE.CTL", std::ios::binary) << "COST 10 50\r\n49-40- 5\r\n1- 20 9600\r\nEND\r\n";
    std::ofstream(d + "/NODELIST.001", std::ios::binary)
        << "Zone,2,Zone_Two,Somewhere,Zed_Coordinator,46-1-000000,9600,CM\r\n"
           "Host,270,Net_270,Springfield,Hal_Host,49-40-100000,2400,XA,IBN:net.example.org\r\n"
           ",17,Sunny_BBS,Springfield,Jo_Sysop,49-40-123456,9600,CM,XA,V32B,INA:sunny.example.org\r\n"
           ",21,M\x81nchen_Box,M\x81nchen,J\x81rgen_M\x81ller,49-89-1,9600,CM\r\n"
           ",22,\x90"
           "cole,Paris,\x90lise_Dossche,33-1-1,9600,\r\n"
           ",23,Other,Gent,Jan_Dossche,32-9-1,9600,IBN:24555\r\n"
           "Hold,24,Dos,Gent,Dirk_Dosso,-Unpublished-,9600,\r\n";
    std::ofstream(d + "/MGPOINT.PVT", std::ios::binary)
        << "Boss,2:270/17\r\n"
           ",3,\x92\xAE\xE7\xAA\xA0,\x8C\xAE\xE1\xAA\xA2\xA0,\x88\xA2\xA0\xAD_\x8F\xA5\xE2\xE0\xAE\xA2,"
           "7-495-1,9600,\r\n";
    host.SetProgramPath(d + "/sys/nodecomp");
    host.SetEnvironment({});
    SetCommandLine({"/F"});
    if (RunNodecomp("nodecomp", EngineInit, CompileNodelists) != 255) std::abort();
    host.TakeOutput();
    return d;
  }();
  return dir;
}

int Ask(const std::string& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {"--sys", dir + "/sys/Mg.Sys"});
  std::ostringstream out, err;
  const int code = MgLookupMain(args, out, err);
  std::vector<uint16_t> ignored;
  if (!DecodeUtf8(out.str(), ignored)) std::abort();
  return code;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FaultHost host(&CurrentHost());
  SetHost(&host);
  const std::string& dir = Directory(host);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const size_t first = bytes.find('\0');
  const size_t second = first == std::string::npos ? std::string::npos : bytes.find('\0', first + 1);
  const std::string address = bytes.substr(0, first);
  const std::string name = first == std::string::npos ? "" : bytes.substr(first + 1, second - first - 1);
  const std::string number = second == std::string::npos ? "" : bytes.substr(second + 1);

  int code = Ask(dir, {address});
  if (code != 0 && code != 1 && code != 64) std::abort();
  for (const bool cp866 : {false, true}) {
    std::vector<std::string> args = {"--sysop", name};
    if (cp866) args.insert(args.begin(), {"--charset", "MGPOINT.PVT=cp866"});
    code = Ask(dir, args);
    if (code != 0 && code != 1 && code != 64) std::abort();
  }
  code = Ask(dir, {"--all", "--format", "binkd", "--flag", name});
  if (code != 0 && code != 64) std::abort();
  code = Ask(dir, {"--cost", number});
  if (code != 0 && code != 1 && code != 64) std::abort();
  if ((code == 64) == IsPhoneNumberText(number)) std::abort();
  return 0;
}
