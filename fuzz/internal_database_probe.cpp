/*
 * Compiles a fixed mail directory once, then for each input reruns the private database rebuild
 * against a fuzzed mgnode.mga and checks what it did. Compiled() compiles kNodelist with nodecomp,
 * adds a one-entry dial table and keeps the bytes of four compiled files. ProbeInternalDatabase
 * writes those bytes back before each run, so no input sees another's results. The first input
 * byte chooses the PHONE lines and whether a database exists; the rest is the database, and the
 * result is read from mgnode.new. DatabaseProbeInput and SoundDatabase build inputs in that same
 * layout.
 */
#include "internal_database_probe.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>

#include "compile/compile_driver.h"
#include "control/dial_entry.h"
#include "control/node_lookup.h"
#include "dos/file.h"
#include "frame/run.h"
#include "frame/system_file.h"
#include "index/rebuild.h"
#include "keyed/engine.h"
#include "keyed/file_set.h"
#include "testing/fault_host.h"
#include "tests/support/files.h"
#include "text/command_line.h"
#include "text/text_util.h"
#include "work_dir.h"

namespace {

namespace fs = std::filesystem;

// Both zones hold net 270, so 270/99 exists only in zone 3; node 19 is a Hold entry with an
// unpublished number.
constexpr char kNodelist[] =
    "Zone,2,Zone_Two,Somewhere,Zed_Coordinator,46-1-000000,9600,CM\r\n"
    "Host,270,Net_270,Springfield,Hal_Host,46-8-100000,2400,XA\r\n"
    ",17,Sunny_BBS,Springfield,Jo_Sysop,46-8-123456,9600,CM,XA,V32B\r\n"
    "Point,1,Jo_Point,Springfield,Pat_Point,46-8-123457,2400,\r\n"
    "Hold,19,Held_BBS,Capital_City,Holden_Caulfield,-Unpublished-,4800,MNP\r\n"
    "Zone,3,Zone_Three,Elsewhere,Zara_Three,27-1-000000,9600,\r\n"
    "Host,270,Net_270_3,Faraway,Fay_Host,27-11-000000,2400,\r\n"
    ",99,Far_BBS,Faraway,Fred_Far,27-11-555555,9600,V34\r\n";

using test_support::ReadFile;
using test_support::WriteFile;

// The work directory and the compiled files' bytes, keyed by staged name, that every probe writes
// back before it runs.
struct Setting {
  std::string dir;
  std::map<std::string, std::string> staged;  // staged name -> bytes
};

FaultHost& ProbeHost() {
  static FaultHost host(&CurrentHost());  // captures the screen output, no keys
  return host;
}

// The mail directory, compiled once: <dir>/sys holds the program file and Mg.Sys.
const Setting& Compiled() {
  // Built on the first call only; it aborts if nodecomp does not end with 255 or if writing the
  // dial table ends through the fatal path, that is with anything but -1.
  static const Setting setting = [] {
    Setting s;
    const std::string pattern = MakeFuzzWorkDir("mgdbfuzz-");
    s.dir = pattern;
    fs::create_directory(s.dir + "/sys");
    WriteFile(s.dir + "/sys/nodecomp", "program");
    std::vector<uint8_t> image(SysFile::kSize, 0);
    std::copy_n("VeLu", 5, image.begin());
    PutLe16(&image[SysFile::kRevision], SysFile::kRevisionLevel);
    const std::string nodelistDir = s.dir + "/";
    std::copy(nodelistDir.begin(), nodelistDir.end(), image.begin() + SysFile::kNodelistDir);
    PutLe16(&image[SysFile::kCountryCode], 46);
    PutLe16(&image[SysFile::kOwnAddress], 2);
    PutLe16(&image[SysFile::kOwnAddress + 2], 270);
    PutLe16(&image[SysFile::kOwnAddress + 4], 17);
    SealSystemFile(image.data());
    WriteFile(s.dir + "/sys/Mg.Sys", std::string(image.begin(), image.end()));
    WriteFile(s.dir + "/NODELIST.001", kNodelist);
    WriteFile(s.dir + "/MGNODE.CTL", "; the dial table is written below\r\n");
    if (chdir(s.dir.c_str()) != 0) std::abort();
    SetHost(&ProbeHost());
    ProbeHost().SetProgramPath(s.dir + "/sys/nodecomp");
    ProbeHost().SetEnvironment({});
    ProbeHost().SetKeys("");
    SetCommandLine({"/F"});
    if (RunNodecomp("nodecomp", EngineInit, CompileNodelists) != 255) std::abort();
    // A dial table with a cost for the own net's numbers.
    const int code = RunCatchingEnd([&] {
      DataFile data;
      IndexFile index;
      // The single entry, keyed "46-8-" with cost 5 at 9600, covers the own net's numbers, which
      // all begin 46-8- in kNodelist.
      DataCreate(data, CountedString(s.dir + "/PHONE.MGA"), kDialEntrySize);
      IndexCreate(index, CountedString(s.dir + "/PHONE.MGX"), kDialKeyLength, false);
      DialEntry entry;
      entry.Cost = 5;
      entry.Speed = 9600;
      const DialRecordBytes bytes = EncodeDialEntry(entry);
      int32_t record = 0;
      RecordAdd(data, record, bytes.data());
      CountedString key("46-8-");
      KeyAdd(index, record, key);
      DataClose(data);
      IndexClose(index);
    });
    if (code != -1) std::abort();
    // Each file is saved under its staged name, so writing it back puts it where the staged file
    // set looks.
    for (const CompiledFile* f : {&kNodeIndexFile, &kUserIndexFile, &kDialDataFile, &kDialIndexFile})
      s.staged[f->staged] = ReadFile(s.dir + "/" + f->name);
    ProbeHost().TakeOutput();
    return s;
  }();
  return setting;
}

PhoneOverride Line(uint16_t zone, uint16_t net, uint16_t node, uint16_t point, const char* number) {
  PhoneOverride p;
  p.address = NetAddress{zone, net, node, point};
  p.number = number;
  return p;
}

// A run that ended through the fatal path leaves its files open, as a process that ends would: here the
// next input comes in the same process, so they are closed.
void CloseLeftovers() {
  for (int* handle : {&FileSet.InternalDb.handle, &FileSet.DialData.handle, &FileSet.DialIndex.data.handle,
                      &FileSet.NodeIndex.data.handle, &FileSet.UserIndex.data.handle, &FileSet.NodelistSource,
                      &FileSet.PrivateList, &FileSet.PointList}) {
    if (*handle > 2) FileClose(*handle);  // never the standard streams
    *handle = -1;
  }
}

}  // namespace

DatabaseProbeResult ProbeInternalDatabase(const uint8_t* data, size_t size) {
  const Setting& s = Compiled();
  SetHost(&ProbeHost());
  DatabaseProbeResult result;
  for (const auto& [name, bytes] : s.staged) WriteFile(s.dir + "/" + name, bytes);
  // Removing these first keeps a file left by the previous input from passing or failing the
  // checks below.
  for (const char* leftover : {"mgnode.mga", "mgnode.new", "TACCESS.ERR"}) fs::remove(s.dir + "/" + leftover);

  const uint8_t choice = size > 0 ? data[0] : 0;
  const std::string file = size > 1 ? std::string(reinterpret_cast<const char*>(data) + 1, size - 1) : "";
  // Bit 0x10 set means no database at all; bits 0 to 3 pick PHONE lines, so choice 0x05 writes the
  // file and adds the lines for 270/17 "1-17" and 270/99 "1-99".
  const bool withFile = (choice & 0x10) == 0;
  if (withFile) {
    WriteFile(s.dir + "/mgnode.mga", file);
    WriteFile(s.dir + "/mgnode.new", file);
  }
  // Entries 0 and 3 share 2:270/17, so bits 0 and 3 together give one address two different
  // numbers.
  const PhoneOverride candidates[] = {Line(2, 270, 17, 0, "1-17"), Line(2, 270, 19, 0, "1-19"),
                                      Line(2, 270, 99, 0, "1-99"), Line(2, 270, 17, 0, "2-17")};
  std::vector<PhoneOverride> lines;
  for (int i = 0; i < 4; ++i)
    if (choice & (1 << i)) lines.push_back(candidates[i]);

  // The names are set back to in-place after the run, whatever its end, so the next input starts
  // from the same state.
  FileSetChooseNames(FileSetNames::Staged);
  ProbeHost().SetKeys("");
  DbError = 0;
  result.end = RunCatchingEnd([&] { RebuildPrivateDatabase(lines); });
  result.error = DbError;
  // -1 is a normal return; any other value came from the fatal path, whose files are still open.
  if (result.end != -1) CloseLeftovers();
  FileSetChooseNames(FileSetNames::InPlace);
  ProbeHost().TakeOutput();

  if (result.end != -1 && result.end != 1) result.problem = "ended with exit code " + std::to_string(result.end);
  if (withFile && ReadFile(s.dir + "/mgnode.mga") != file) result.problem += " mgnode.mga in place changed;";
  if (!withFile && fs::exists(s.dir + "/mgnode.mga")) result.problem += " mgnode.mga in place created;";
  // The first record is the header, so the file needs at least two records before there is one to
  // check.
  if (result.end == -1 && withFile && file.size() >= 2 * kNodeRecordSize) {
    const std::string after = ReadFile(s.dir + "/mgnode.new");
    // Own records and how many own records share each address (zone 0 counts as the own zone).
    std::map<std::tuple<uint16_t, uint16_t, uint16_t, uint16_t>, int> owners;
    std::vector<std::pair<size_t, std::tuple<uint16_t, uint16_t, uint16_t, uint16_t>>> own;
    for (size_t at = kNodeRecordSize; at + kNodeRecordSize <= file.size(); at += kNodeRecordSize) {
      const NodeRecord r = DecodeNodeRecord(reinterpret_cast<const uint8_t*>(file.data() + at));
      // A record with a nonzero engine word or a '4' in Source is not counted as own;
      // SoundDatabase's tag "14" is skipped this way.
      if (r.EngineWord != 0 || r.Source.view().find('4') != std::string_view::npos) continue;
      // Zone 0 counts as zone 2, the own zone, so 0:270/51 and 2:270/51 are one address.
      const auto address = std::make_tuple(r.Zone == 0 ? uint16_t{2} : r.Zone, r.Net, r.Node, r.Point);
      ++owners[address];
      own.push_back({at, address});
    }
    // Only addresses held by exactly one own record are checked: that record must be
    // byte-identical at the same offset in mgnode.new.
    for (const auto& [at, address] : own)
      if (owners[address] == 1 && after.compare(at, kNodeRecordSize, file, at, kNodeRecordSize) != 0)
        result.problem += " own record at byte " + std::to_string(at) + " lost;";
  }
  return result;
}

// Puts the choice byte in front of the file, matching the split in ProbeInternalDatabase; a byte
// with 0x10 set leaves the file out of the run.
std::vector<uint8_t> DatabaseProbeInput(const std::vector<uint8_t>& file, uint8_t phoneLines) {
  std::vector<uint8_t> input(file.size() + 1);
  input[0] = phoneLines;
  for (size_t i = 0; i < file.size(); ++i) input[i + 1] = file[i];
  return input;
}

// A header followed by six records in slots 1 to 6, slot n starting at n * kNodeRecordSize.
std::vector<uint8_t> SoundDatabase() {
  std::vector<uint8_t> file(kNodeRecordSize, 0);
  // Overwritten below with 6 once the records exist.
  PutLe32(&file[0], 0xFFFFFFFFu);
  PutLe16(&file[12], kNodeRecordSize);
  auto add = [&file](uint16_t zone, uint16_t node, const char* sysop, const char* tag) {
    NodeRecord r;
    r.Zone = zone;
    r.Net = 270;
    r.Node = node;
    r.BossNet = 270;
    r.Name = "Own";
    r.Sysop = sysop;
    r.Phone = "46-8-1";
    r.Source = tag;
    const NodeRecordBytes b = EncodeNodeRecord(r);
    file.insert(file.end(), b.begin(), b.end());
  };
  add(2, 17, "Jo_Sysop", "1");    // an own record at a listed address
  add(2, 50, "Own_Er", "");       // at an address of its own
  add(2, 19, "Held_Copy", "14");  // made for a PHONE line
  add(2, 99, "Two_Zones", "");    // another zone has 270/99
  add(0, 51, "Zone_Zero", "2");
  // Slot 6 freed: the chain starts there and ends with it.
  add(2, 52, "Gone", "");
  // The header's first word names slot 6, and slot 6's first word, 0xFFFFFFFF, ends the chain;
  // that write replaces the start of the "Gone" record.
  PutLe32(&file[0], 6);
  PutLe32(&file[4], 1);
  PutLe32(&file[6 * kNodeRecordSize], 0xFFFFFFFFu);
  return file;
}
