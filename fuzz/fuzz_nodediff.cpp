// Fuzz target: nodediffs over a small list, through the whole update of a nodelist directory. No
// crash, no hang, and never a list put in place whose CRC fails: every NODELIST.003 that appears is
// checked here with a CRC of its own, bit by bit, and the old list must stay as it was.
//
// The first input byte chooses whether the old list's first line is put before the rest (so that most
// inputs reach the commands) and whether the nodediff arrives packed in a ZIP archive. Refusals are
// written to standard error: run with -close_fd_mask=2.
#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "nlupdate/nodediff.h"
#include "nlupdate/update.h"
#include "tests/support/files.h"
#include "work_dir.h"

namespace {

namespace fs = std::filesystem;

const char kOldList[] =
    ";A Fuzz Nodelist for Friday, December 27, 1996 -- Day number 362 : 00000\r\n"
    ";A\r\n"
    "Zone,1,Fuzz_Zone,Somewhere,Jo_Coordinator,1-555-555-0000,9600,CM\r\n"
    "Host,100,Fuzz_Net,Somewhere,Jo_Host,1-555-555-0100,9600,CM\r\n"
    ",1,Node_One,Somewhere,Jo_Sysop,1-555-555-0101,9600,XA\r\n"
    ",2,Node_Two,Somewhere,Jo_Sysop,1-555-555-0102,9600,XA\r\n"
    "\x1A";

uint16_t BitwiseCrc(const std::string& bytes) {
  uint16_t crc = 0;
  for (unsigned char b : bytes) {
    crc = static_cast<uint16_t>(crc ^ (b << 8));
    for (int i = 0; i < 8; ++i) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

using test_support::ReadFile;
using test_support::WriteFile;

std::string Zip(const std::string& member) {
  std::vector<char> buffer(member.size() * 2 + 4096);
  size_t used = 0;
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
  archive_entry* e = archive_entry_new();
  archive_entry_set_pathname(e, "NODEDIFF.003");
  archive_entry_set_size(e, static_cast<la_int64_t>(member.size()));
  archive_entry_set_filetype(e, AE_IFREG);
  archive_write_header(a, e);
  archive_write_data(a, member.data(), member.size());
  archive_entry_free(e);
  archive_write_close(a);
  archive_write_free(a);
  return std::string(buffer.data(), used);
}

struct Setup {
  std::string dir;
  std::string oldList;
  Setup() {
    const std::string pattern = MakeFuzzWorkDir("fuzz-nodediff-");
    dir = pattern;
    // Seal the old list's first line so that a nodediff that keeps everything gives a list that checks.
    oldList = kOldList;
    const nlupdate::CrcCheck check = nlupdate::CheckListCrc(oldList);
    oldList.replace(oldList.find("00000"), 5, nlupdate::CrcText(check.computed));
  }
  ~Setup() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  if (size == 0 || size > 20000) return 0;
  const uint8_t mode = data[0];
  std::string diff(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (mode & 1) diff = setup.oldList.substr(0, setup.oldList.find("\r\n") + 2) + diff;

  std::error_code ec;
  for (const auto& e : fs::directory_iterator(setup.dir, ec)) fs::remove(e.path(), ec);
  WriteFile(setup.dir + "/NODELIST.362", setup.oldList);
  if (mode & 2) {
    WriteFile(setup.dir + "/NODEDIFF.Z03", Zip(diff));
  } else {
    WriteFile(setup.dir + "/NODEDIFF.003", diff);
  }

  nlupdate::UpdateOptions options;
  options.nodelistDir = setup.dir + "/";
  options.inboundDir = setup.dir + "/";
  nlupdate::Reporter report;
  report.SetQuiet(true);
  const nlupdate::UpdateResult result = nlupdate::UpdateNodelist(options, report);

  if (ReadFile(setup.dir + "/NODELIST.362") != setup.oldList) __builtin_trap();
  if (fs::exists(setup.dir + "/NLUPDATE.TMP")) __builtin_trap();
  const bool placed = fs::exists(setup.dir + "/NODELIST.003");
  if (placed != (result.exitCode == nlupdate::kExitDone && result.updated)) __builtin_trap();
  if (placed) {
    std::string list = ReadFile(setup.dir + "/NODELIST.003");
    if (list.empty() || list.back() != '\x1A') __builtin_trap();
    list.pop_back();
    const size_t end = list.find("\r\n");
    if (end == std::string::npos || end < 5) __builtin_trap();
    const std::string stated = list.substr(end - 5, 5);
    if (std::to_string(BitwiseCrc(list.substr(end + 2))) != std::to_string(std::stoi(stated))) __builtin_trap();
  }
  return 0;
}
