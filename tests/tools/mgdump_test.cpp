// mgdump on indexes made with the keyed engine: node, user, phone and other indexes, an empty index, --lines
// for every source tag, damaged files, the command line, and a generated nodelist's keys.
#include "tools/mgdump.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dos/host.h"
#include "keyed/engine.h"
#include "keyed/index_file.h"
#include "testing/fault_host.h"
#include "tests/support/files.h"
#include "tests/support/records.h"
#include "tests/support/test_dir.h"
#include "text/text_util.h"
#include "tools/nodelist_gen.h"

namespace fs = std::filesystem;

namespace {

// Builds the 14-byte node index key: zone, net, node and point high byte first, so that byte order
// sorts them numerically, then boss net and boss node low byte first, then the kind and a last
// byte that defaults to 255. For example, zone 2 and net 270 start the key with the bytes 00 02 01
// 0E.
std::string NodeKey(uint16_t zone, uint16_t net, uint16_t node, uint16_t point, uint16_t bossNet, uint16_t bossNode,
                    uint8_t kind, uint8_t last = 255) {
  const uint8_t k[14] = {static_cast<uint8_t>(zone >> 8),
                         static_cast<uint8_t>(zone),
                         static_cast<uint8_t>(net >> 8),
                         static_cast<uint8_t>(net),
                         static_cast<uint8_t>(node >> 8),
                         static_cast<uint8_t>(node),
                         static_cast<uint8_t>(point >> 8),
                         static_cast<uint8_t>(point),
                         static_cast<uint8_t>(bossNet),
                         static_cast<uint8_t>(bossNet >> 8),
                         static_cast<uint8_t>(bossNode),
                         static_cast<uint8_t>(bossNode >> 8),
                         kind,
                         last};
  return std::string(reinterpret_cast<const char*>(k), 14);
}

// Builds a 24-byte user key. The name is padded with spaces, or cut, to 15 bytes. Then come the
// first 8 bytes of the node key (zone, net, node and point, high byte first) and the kind byte,
// matching the key length 24 that the user indexes are built with.
std::string UserKey(std::string name, uint16_t zone, uint16_t net, uint16_t node, uint16_t point, uint8_t kind) {
  name.resize(15, ' ');
  return name + NodeKey(zone, net, node, point, 0, 0, kind).substr(0, 8) + static_cast<char>(kind);
}

// One item to add to an index: its key bytes and the reference stored with it. The dump shows a
// reference's top byte as a hex tag and its low 24 bits in decimal, so 0x20000010 prints as "20h
// 16".
struct Entry {
  std::string key;
  int32_t ref;
};

// Creates the index at the path and adds every entry in the order given; the dumps below show them
// in key order. It then closes the file and resets the page stack, as SetUp also does, so a
// following build or dump starts with none left over.
void BuildIndex(const std::string& path, uint8_t keyLength, bool duplicates, const std::vector<Entry>& entries) {
  IndexFile f;
  IndexCreate(f, CountedString(path), keyLength, duplicates);
  for (const Entry& e : entries) {
    CountedString key(e.key);
    KeyAdd(f, e.ref, key);
  }
  IndexClose(f);
  PageStackReset();
}

// Writes a 50-byte stamp at byte 256 of an existing index, inside its header page. It holds the
// extension's length byte and characters, version bytes 2 and 3 (shown as 2.3), the pulse flag,
// and the modem word and highest zone low byte first. From byte 18 comes a bitmap where zone z
// sets bit z % 8 of byte 18 + z / 8, so zones 1, 2 and 3 give 0x0E.
void WriteStamp(const std::string& path, const std::string& ext, uint8_t swePulse, uint16_t modem, uint16_t maxZone,
                const std::vector<int>& zones) {
  uint8_t s[50] = {};
  s[0] = static_cast<uint8_t>(ext.size());
  for (size_t i = 0; i < ext.size(); ++i) s[1 + i] = static_cast<uint8_t>(ext[i]);
  s[4] = 2;
  s[5] = 3;
  s[6] = swePulse;
  s[7] = static_cast<uint8_t>(modem);
  s[8] = static_cast<uint8_t>(modem >> 8);
  s[16] = static_cast<uint8_t>(maxZone);
  s[17] = static_cast<uint8_t>(maxZone >> 8);
  for (int z : zones) s[18 + z / 8] |= static_cast<uint8_t>(1 << (z % 8));
  // Opening for input as well as output keeps the bytes the engine wrote; a stream opened for
  // output only would truncate the file first.
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(256);
  f.write(reinterpret_cast<const char*>(s), sizeof s);
}

using test_support::ReadFile;
using test_support::WriteFile;

// The output without its first line (which names the file).
std::string WithoutFileLine(const std::string& out) {
  const size_t nl = out.find('\n');
  return nl == std::string::npos ? out : out.substr(nl + 1);
}

// Splits on newlines and drops them. A last line without a newline still counts, and a trailing
// newline adds no empty line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs mgdump in this process on indexes built in a fresh temporary directory. The engine is set
// up once per suite, and its page stack is reset before each test.
class MgDumpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EngineInit(); }
  void SetUp() override {
    dir_ = tmp_.path();
    PageStackReset();
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  struct Result {
    int code;
    std::string out, err;
  };
  // Calls the tool's entry point with the arguments as they would follow the program name. Returns
  // its exit code with everything it wrote to standard output and standard error.
  static Result Run(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int code = MgDumpMain(args, out, err);
    return {code, out.str(), err.str()};
  }

  // Declared before dir_, which SetUp fills from it, so every Path lands inside this test's own
  // directory.
  TestDir tmp_{"mgdump"};
  std::string dir_;
};

TEST_F(MgDumpTest, NodeIndexShowsHeaderStampAndEntriesInKeyOrderAndStaysUnchanged) {
  const std::string path = Path("NODELIST.MGX");
  // Keys are added out of order; the dump must list them sorted by zone, net, node and point,
  // since those lead the key high byte first. Kind bytes 0, 1, 3, 4, 5 and 9 print as Node, Zone,
  // Host, Hub, Pvt and Point. Kind 8 has no name and prints as a number, and a last byte other
  // than 255 is shown as "end".
  BuildIndex(path, 14, false,
             {{NodeKey(2, 270, 17, 0, 270, 0, 0), 768},
              {NodeKey(2, 2, 0, 0, 0, 0, 1), 256},
              {NodeKey(2, 270, 17, 1, 270, 17, 9), 0x20000010},
              {NodeKey(2, 270, 0, 0, 0, 0, 3), 512},
              {NodeKey(2, 270, 5, 0, 270, 0, 5), 0x10000020},
              {NodeKey(1, 1, 0, 0, 0, 0, 1), 0x01000007},
              {NodeKey(3, 3, 3, 0, 0, 0, 8, 254), 5},
              {NodeKey(2, 270, 300, 0, 0x1234, 0x0102, 4), 0x00FFFFFF}});
  // The stamp is written after the engine has closed the file, so the dump must find it in the raw
  // header bytes.
  WriteStamp(path, "362", 1, 300, 3, {1, 2, 3});
  // The times and bytes are taken before the dump, so any write, even one putting back the same
  // bytes, would show as a changed modification time.
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  const std::string bytesBefore = ReadFile(path);

  const Result r = Run({path});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "file " + path +
                       "\n"
                       "index node keylength 14 duplicates no\n"
                       "header firstfree -1 freecount 0 root 1 recordsize 741 slots 2\n"
                       "stamp extension \"362\" version 2.3 swepulse 1 modem 300 maxzone 3 zones 1,2,3\n"
                       "node 1:1/0.0 boss 0/0 kind Zone ref 01h 7\n"
                       "node 2:2/0.0 boss 0/0 kind Zone ref 00h 256\n"
                       "node 2:270/0.0 boss 0/0 kind Host ref 00h 512\n"
                       "node 2:270/5.0 boss 270/0 kind Pvt ref 10h 32\n"
                       "node 2:270/17.0 boss 270/0 kind Node ref 00h 768\n"
                       "node 2:270/17.1 boss 270/17 kind Point ref 20h 16\n"
                       "node 2:270/300.0 boss 4660/258 kind Hub ref 00h 16777215\n"
                       "node 3:3/3.0 boss 0/0 kind 8 end 254 ref 00h 5\n"
                       "entries 8\n");

  // Read only: same bytes (the stamp is still there) and the same date.
  struct stat after;
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(ReadFile(path), bytesBefore);
  // The nanosecond fields are compared too, so a write within the same second is still caught.
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  // And it can be dumped again in the same process (the file was closed, the lock released).
  EXPECT_EQ(Run({path}).out, r.out);
}

// Duplicates are allowed here. The two equal SYSOP JO keys for 2:270/17.0 come out ordered by
// reference, 0x300 (768) before 0x400 (1024), not in the order added. A quote and the byte 0x8E in
// a name print as \x22 and \x8E. The record size 1061 is 741 plus 32 bytes for each of the ten
// extra key bytes.
TEST_F(MgDumpTest, UserIndexKeepsEqualKeysApartByReference) {
  const std::string path = Path("USERLIST.MGX");
  BuildIndex(path, 24, true,
             {{UserKey("SYSOP JO", 2, 270, 17, 0, 0), 0x400},
              {UserKey("AVERAGE JOE", 1, 1, 1, 0, 5), 100},
              {UserKey("SYSOP JO", 2, 270, 17, 0, 0), 0x300},
              {UserKey("O\"BRIEN \x8E", 2, 2, 1, 0, 7), 0x10000001},
              {UserKey("SYSOP JO", 1, 65535, 1, 2, 9), 0x20000002}});
  const Result r = Run({path});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(WithoutFileLine(r.out),
            "index user keylength 24 duplicates yes\n"
            "header firstfree -1 freecount 0 root 1 recordsize 1061 slots 2\n"
            "stamp none\n"
            "user \"AVERAGE JOE\" 1:1/1.0 kind Pvt ref 00h 100\n"
            "user \"O\\x22BRIEN \\x8E\" 2:2/1.0 kind Down ref 10h 1\n"
            "user \"SYSOP JO\" 1:65535/1.2 kind Point ref 20h 2\n"
            "user \"SYSOP JO\" 2:270/17.0 kind Node ref 00h 768\n"
            "user \"SYSOP JO\" 2:270/17.0 kind Node ref 00h 1024\n"
            "entries 5\n");
}

TEST_F(MgDumpTest, EmptyPhoneAndOtherIndexes) {
  // An index with no keys has only its header page: root 0 and one slot.
  BuildIndex(Path("NODELIST.MGX"), 14, false, {});
  Result r = Run({Path("NODELIST.MGX")});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(WithoutFileLine(r.out),
            "index node keylength 14 duplicates no\n"
            "header firstfree -1 freecount 0 root 0 recordsize 741 slots 1\n"
            "stamp none\n"
            "entries 0\n");

  // A key length of 20 gives a phone index, whose keys print as quoted text. A length matching
  // neither node, user nor phone, 3 here, gives a generic index whose keys print in hex, so the
  // key "AB" prints as 4142.
  BuildIndex(Path("PHONE.MGX"), 20, false, {{"1-305-", 3}, {"DOM", 1}, {"INTL", 2}});
  r = Run({Path("PHONE.MGX")});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(WithoutFileLine(r.out),
            "index phone keylength 20 duplicates no\n"
            "header firstfree -1 freecount 0 root 1 recordsize 933 slots 2\n"
            "stamp none\n"
            "phone \"1-305-\" ref 3\n"
            "phone \"DOM\" ref 1\n"
            "phone \"INTL\" ref 2\n"
            "entries 3\n");

  BuildIndex(Path("OTHER.MGX"), 3, false, {{std::string("\x00\x01\xFF", 3), -1}, {"AB", 7}});
  r = Run({Path("OTHER.MGX")});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(WithoutFileLine(r.out),
            "index generic keylength 3 duplicates no\n"
            "header firstfree -1 freecount 0 root 1 recordsize 389 slots 2\n"
            "stamp none\n"
            "key 0001FF ref -1\n"
            "key 4142 ref 7\n"
            "entries 2\n");
}

// With --lines the dial table index shows the PHONE.MGA record each prefix names.
TEST_F(MgDumpTest, LinesOfTheDialTable) {
  using test_support::DialRecordImage;
  // phone.mga gets 49 zero bytes and then three records, so references 1 to 3 name them and
  // reference 4 lies past the end. A cost of -32768 prints as none, and the lines follow key
  // order, so "9-" comes before the letters.
  BuildIndex(Path("PHONE.MGX"), 20, false, {{"1-305-", 3}, {"DOM", 1}, {"INTL", 2}, {"9-", 4}});
  WriteFile(Path("phone.mga"), std::string(49, '\0') + DialRecordImage("1-", 0, 0) + DialRecordImage("0\"11", -5, 0) +
                                   DialRecordImage("=", -32768, 2400));
  const Result r = Run({"--lines", Path("PHONE.MGX")});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(WithoutFileLine(r.out),
            "index phone keylength 20 duplicates no\n"
            "header firstfree -1 freecount 0 root 1 recordsize 933 slots 2\n"
            "stamp none\n"
            "phone \"1-305-\" ref 3 | text \"=\" cost none speed 2400\n"
            "phone \"9-\" ref 4 | (record 4 outside phone.mga)\n"
            "phone \"DOM\" ref 1 | text \"1-\" cost 0 speed 0\n"
            "phone \"INTL\" ref 2 | text \"0\\x2211\" cost -5 speed 0\n"
            "entries 4\n");
}

TEST_F(MgDumpTest, LinesForEverySourceTag) {
  // The nodelist's lines end in CR LF, and the last ends in the byte 0x1A with no newline. Its
  // fourth line holds the byte 0x82 and a backslash, which the dump must escape as \x82 and \x5C.
  // The source files are written with names in a different case from the ones the tool looks for,
  // and they are still found.
  const std::string nodelist =
      "Zone,2,Z2,Place,Ward_D,1-2-3,9600,CM\r\n"
      "Host,270,N270,City,Jane_Doe,-Unpublished-,9600\r\n"
      ",17,Sunny_BBS,Springfield,Jo_Sysop,1-555-555-1234,9600,XA\r\n"
      ",18,Caf\x82,Place\\x,Ann_Other,1-555-555-1235,9600\x1A";
  const std::string privateList = ",5,Priv,Town,Pat_Private,-Unpublished-,300\n";
  const std::string pointList = "Boss,2:270/17\r\n,1,Pt,Town,Pete_Point,-Unpublished-,300\r\n";
  fs::create_directory(Path("src"));
  WriteFile(Path("src/Nodelist.362"), nodelist);
  WriteFile(Path("src/mgnet.pvt"), privateList);
  WriteFile(Path("src/MGPOINT.PVT"), pointList);
  BuildIndex(Path("NODELIST.MGX"), 14, false, {});
  WriteStamp(Path("NODELIST.MGX"), "362", 0, 0, 2, {2});

  // A reference points just past the given token, into the middle of its line; for "Zone,2," that
  // is 7. The dump still shows the whole line that holds that offset.
  const auto at = [](const std::string& text, const std::string& token) {
    return static_cast<int32_t>(text.find(token) + token.size());
  };
  // Tag 00h refers to the nodelist named by the stamp's extension, 10h to mgnet.pvt, 20h to
  // MGPOINT.PVT, 01h to an internal database record, and 30h to no known source. The reference
  // 100000 lies past the nodelist's end.
  BuildIndex(Path("USERLIST.MGX"), 24, true,
             {{UserKey("A", 2, 2, 0, 0, 1), at(nodelist, "Zone,2,")},
              {UserKey("B", 2, 270, 0, 0, 3), at(nodelist, "Host,270,")},
              {UserKey("C", 2, 270, 17, 0, 0), at(nodelist, ",17,")},
              {UserKey("D", 2, 270, 18, 0, 0), at(nodelist, ",18,")},
              {UserKey("E", 2, 270, 5, 0, 0), 0x10000000 + at(privateList, ",5,")},
              {UserKey("F", 2, 270, 17, 1, 9), 0x20000000 + at(pointList, ",1,")},
              {UserKey("G", 2, 270, 19, 0, 0), 0x01000003},
              {UserKey("H", 2, 270, 20, 0, 0), 100000},
              {UserKey("I", 2, 270, 21, 0, 0), 0x30000001}});

  Result r = Run({"--lines", "--dir", Path("src"), Path("USERLIST.MGX")});
  EXPECT_EQ(r.code, 0) << r.err;
  const std::vector<std::string> lines = SplitLines(r.out);
  ASSERT_EQ(lines.size(), 14u) << r.out;
  EXPECT_EQ(lines[4], "user \"A\" 2:2/0.0 kind Zone ref 00h 7 | Zone,2,Z2,Place,Ward_D,1-2-3,9600,CM");
  EXPECT_EQ(lines[5], "user \"B\" 2:270/0.0 kind Host ref 00h 47 | Host,270,N270,City,Jane_Doe,-Unpublished-,9600");
  EXPECT_EQ(lines[6],
            "user \"C\" 2:270/17.0 kind Node ref 00h 90 | ,17,Sunny_BBS,Springfield,Jo_Sysop,1-555-555-1234,9600,XA");
  EXPECT_EQ(
      lines[7],
      "user \"D\" 2:270/18.0 kind Node ref 00h 149 | ,18,Caf\\x82,Place\\x5Cx,Ann_Other,1-555-555-1235,9600\\x1A");
  EXPECT_EQ(lines[8], "user \"E\" 2:270/5.0 kind Node ref 10h 3 | ,5,Priv,Town,Pat_Private,-Unpublished-,300");
  EXPECT_EQ(lines[9], "user \"F\" 2:270/17.1 kind Point ref 20h 18 | ,1,Pt,Town,Pete_Point,-Unpublished-,300");
  EXPECT_EQ(lines[10], "user \"G\" 2:270/19.0 kind Node ref 01h 3 | (internal database record)");
  EXPECT_EQ(lines[11], "user \"H\" 2:270/20.0 kind Node ref 00h 100000 | (offset beyond the end of Nodelist.362)");
  EXPECT_EQ(lines[12], "user \"I\" 2:270/21.0 kind Node ref 30h 1 | (unknown source tag)");

  // Without --dir the sources are looked for beside the index; missing ones give a note.
  fs::rename(Path("src/mgnet.pvt"), Path("MGNET.PVT"));
  // Without --dir only the index's own directory is searched. It holds MGNET.PVT, just moved
  // there, but no nodelist.
  r = Run({"--lines", Path("USERLIST.MGX")});
  EXPECT_EQ(r.code, 0) << r.err;
  const std::vector<std::string> beside = SplitLines(r.out);
  ASSERT_EQ(beside.size(), 14u);
  EXPECT_EQ(beside[4], "user \"A\" 2:2/0.0 kind Zone ref 00h 7 | (no NODELIST.362 in " + dir_ + ")");
  EXPECT_EQ(beside[8], "user \"E\" 2:270/5.0 kind Node ref 10h 3 | ,5,Priv,Town,Pat_Private,-Unpublished-,300");

  // A node index without a stamp names no nodelist.
  BuildIndex(Path("NODELIST.MGX"), 14, false, {{NodeKey(2, 2, 0, 0, 0, 0, 1), 7}});
  r = Run({"--lines", "--dir", Path("src"), Path("NODELIST.MGX")});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("node 2:2/0.0 boss 0/0 kind Zone ref 00h 7 | (the stamp names no nodelist)\n"),
            std::string::npos)
      << r.out;
}

// Builds both indexes from a generated nodelist's expected entries, then checks the dump against them: the
// node index holds the first of every set of equal keys in key order, and every line shown is the entry's.
TEST_F(MgDumpTest, GeneratedNodelistKeysAndLines) {
  // Three thousand generated entries with points, repeated keys and odd lines. The generator also
  // returns what each entry's dump line should be and its offset in the text.
  NodelistGenOptions options;
  options.entries = 3000;
  options.seed = 21;
  options.points = true;
  options.duplicates = true;
  options.oddLines = true;
  std::string text;
  std::vector<ExpectedEntry> expected;
  GenerateNodelist(options, text, &expected);
  WriteFile(Path("NODELIST.362"), text);

  std::vector<Entry> entries;
  // std::map orders keys by their bytes taken as unsigned, the same order the index uses. insert
  // keeps the first entry for each key, since it never replaces one already there.
  std::map<std::string, const ExpectedEntry*> firstOfKey;
  for (const ExpectedEntry& e : expected) {
    const std::string key = NodeKey(e.zone, e.net, e.node, e.point, e.bossNet, e.bossNode, e.kind);
    entries.push_back({key, static_cast<int32_t>(e.offset)});
    firstOfKey.insert({key, &e});
  }
  ASSERT_LT(firstOfKey.size(), expected.size());  // the list holds duplicates
  // Duplicates are off, and the test expects only the first reference added for each key to
  // remain, the one firstOfKey kept.
  BuildIndex(Path("NODELIST.MGX"), 14, false, entries);
  WriteStamp(Path("NODELIST.MGX"), "362", 0, 0, 1, {1});

  const Result r = Run({"--lines", Path("NODELIST.MGX")});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<std::string> lines = SplitLines(r.out);
  // Five lines besides the entries: file, index, header, stamp and the count.
  ASSERT_EQ(lines.size(), firstOfKey.size() + 5);
  EXPECT_EQ(lines.back(), "entries " + std::to_string(firstOfKey.size()));
  size_t i = 4;
  for (const auto& [key, e] : firstOfKey) {
    const std::string& line = lines[i++];
    const size_t bar = line.find(" | ");
    ASSERT_NE(bar, std::string::npos) << line;
    EXPECT_EQ(line.substr(0, bar), ExpectedNodeLine(*e));
    // The line shown holds the entry's number right before the offset, and its operator.
    const std::string shown = line.substr(bar + 3);
    // The second field of a nodelist line is the point number for points, the net for zones,
    // regions and hosts, and the node number otherwise.
    const uint16_t number = e->kind == NlKind::kPoint ? e->point
                            : (e->kind == NlKind::kZone || e->kind == NlKind::kRegion || e->kind == NlKind::kHost)
                                ? e->net
                                : e->node;
    // If the second comma is missing, find gives npos and substr takes the rest of the line.
    const size_t firstComma = shown.find(',');
    ASSERT_NE(firstComma, std::string::npos) << shown;
    EXPECT_EQ(shown.substr(firstComma + 1, shown.find(',', firstComma + 1) - firstComma - 1), std::to_string(number))
        << shown;
    EXPECT_NE(shown.find("," + e->sysop + ","), std::string::npos) << shown;
  }
}

// Builds a sound 100-key node index and feeds mgdump copies damaged in one way each. Every copy
// must exit with code 2, give a message that starts with the tool's name and the path, and print
// no entries line.
TEST_F(MgDumpTest, DamagedFilesAreReported) {
  const std::string good = Path("GOOD.MGX");
  std::vector<Entry> entries;
  for (uint16_t n = 1; n <= 100; ++n) entries.push_back({NodeKey(2, 270, n, 0, 270, 0, 0), n});
  BuildIndex(good, 14, false, entries);
  const std::string bytes = ReadFile(good);
  // The file must be made of whole 741-byte pages, with the header as page 0.
  ASSERT_EQ(bytes.size() % 741, 0u);
  // The root page number is the little-endian word at byte 8 of the header. The word at byte 1 of
  // the root page names the page below it, used here as the leaf whose first key length sits at
  // byte 5 + 8.
  const int32_t root = static_cast<int32_t>(GetLe32(reinterpret_cast<const uint8_t*>(bytes.data()) + 8));
  ASSERT_GT(root, 0);
  const size_t rootAt = static_cast<size_t>(root) * 741;
  const int32_t leaf = static_cast<int32_t>(GetLe32(reinterpret_cast<const uint8_t*>(bytes.data()) + rootAt + 1));
  const size_t leafAt = static_cast<size_t>(leaf) * 741;
  const std::string slots = std::to_string(bytes.size() / 741);

  struct Case {
    const char* what;
    std::string file;
    int code;
    std::string message;
  };
  // Returns a copy of the good file with the bytes at the offset replaced and its length
  // unchanged.
  auto patched = [&bytes](size_t at, std::string with) {
    std::string b = bytes;
    b.replace(at, with.size(), with);
    return b;
  };
  // Header fields patched below: the free chain head at byte 0 and its count at 4, the root at 8,
  // and the record size at 12, where E6 02 is 742. Likewise 0F 27 is 9999 and 0x40 is page 64. The
  // loop case writes the root's own number into its first page pointer, and "cut short" ends the
  // file where the higher of the root and leaf pages begins.
  const std::vector<Case> cases = {
      {"five bytes", "12345", 2, "not an index file (5 bytes, shorter than a header)"},
      {"zeros", std::string(741 * 3, '\0'), 2, "not an index file (record size 0 is no index page size)"},
      {"record size 742", patched(12, "\xE6\x02"), 2, "not an index file (record size 742 is no index page size)"},
      {"header only half there", bytes.substr(0, 300), 2,
       "not an index file (300 bytes, shorter than its header record of 741)"},
      {"root outside", patched(8, std::string("\x0F\x27\0\0", 4)), 2,
       "damaged index (root page 9999 lies outside the file's " + slots + " pages)"},
      {"free chain outside", patched(0, std::string("\x40\0\0\0\x01\0\0\0", 8)), 2,
       "damaged index (the free chain leads to page 64, outside the file's " + slots + " pages)"},
      {"count 200", patched(rootAt, "\xC8"), 2, "damaged index (page " + std::to_string(root) + " holds 200 items)"},
      {"loop", patched(rootAt + 1, std::string(reinterpret_cast<const char*>(&bytes[8]), 4)), 2,
       "damaged index (page " + std::to_string(root) + " is reached twice)"},
      {"key too long", patched(leafAt + 5 + 8, "\x0F"), 2,
       "damaged index (page " + std::to_string(leaf) + " item 1 has a key of 15 bytes)"},
      {"cut short", bytes.substr(0, static_cast<size_t>(std::max(root, leaf)) * 741), 2, "damaged index ("},
      {"half a page more", bytes + std::string(370, '\0'), 2, "damaged index (" + std::to_string(bytes.size() + 370) +
       " bytes long, not a whole number of 741-byte pages)"},
      {"root at the first leaf", patched(8, std::string(reinterpret_cast<const char*>(&bytes[rootAt + 1]), 4)), 2,
       "damaged index ("},
  };
  // Every case overwrites the same file. Only a prefix of standard error is compared, since some
  // messages are checked only up to "damaged index (".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Path("DAMAGED.MGX");
    WriteFile(path, c.file);
    const Result r = Run({path});
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err.rfind("mgdump: " + path + ": " + c.message, 0), 0u) << r.err;
    EXPECT_EQ(r.out.find("entries"), std::string::npos);
  }
}

// Random bytes written over a sound two-level index: every dump ends with a verdict, never with a crash.
TEST_F(MgDumpTest, RandomDamageEndsWithAVerdict) {
  std::vector<Entry> entries;
  for (uint16_t n = 1; n <= 300; ++n) entries.push_back({UserKey("SYSOP", 2, 270, n, 0, 0), n});
  BuildIndex(Path("GOOD.MGX"), 24, true, entries);
  const std::string bytes = ReadFile(Path("GOOD.MGX"));
  // The saved descriptor lets fchdir return to the starting directory afterwards, whatever its
  // path.
  const int saved = open(".", O_RDONLY | O_DIRECTORY);  // an engine report stays in the test's directory
  ASSERT_GE(saved, 0);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  uint64_t state = 12345;
  // A 64-bit linear congruential generator with a fixed seed, so every run damages the same bytes.
  // The high bits are used because the low bits of such a generator repeat with short periods. The
  // result lies between 0 and below - 1.
  auto next = [&state](uint32_t below) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>((state >> 33) % below);
  };
  int verdicts[3] = {};
  for (int round = 0; round < 300; ++round) {
    std::string damaged = bytes;
    // One to four bytes change per round.
    const uint32_t changes = 1 + next(4);
    for (uint32_t i = 0; i < changes; ++i) {
      // Mostly in the header and the page heads, where damage matters most.
      const uint32_t at = next(3) == 0 ? next(static_cast<uint32_t>(damaged.size()))
                                       : next(static_cast<uint32_t>(damaged.size() / 1061)) * 1061 + next(16);
      damaged[at] = static_cast<char>(next(256));
    }
    // One round in ten also cuts the file to a random shorter length, possibly zero.
    if (next(10) == 0) damaged.resize(next(static_cast<uint32_t>(damaged.size())));
    WriteFile(Path("DAMAGED.MGX"), damaged);
    const Result r = Run({Path("DAMAGED.MGX")});
    // Exit codes 0, 1 and 2 are the only verdicts allowed, and the code doubles as the index into
    // verdicts.
    ASSERT_TRUE(r.code == 0 || r.code == 1 || r.code == 2) << round;
    ++verdicts[r.code];
    if (r.code == 0) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.err.rfind("mgdump: " + Path("DAMAGED.MGX") + ": ", 0), 0u) << r.err;
    }
  }
  ASSERT_EQ(fchdir(saved), 0);
  close(saved);
  // Over 300 rounds, at least one copy must still dump cleanly and at least one must be called
  // damaged.
  EXPECT_GT(verdicts[0], 0);
  EXPECT_GT(verdicts[2], 0);
}

// A read failure while opening must give exit code 1 and a "cannot open" message. It must leave no
// report file in the working directory and leave the index dumpable afterwards.
TEST_F(MgDumpTest, AReadFailureIsReportedAndNothingIsWritten) {
  std::vector<Entry> entries;
  for (uint16_t n = 1; n <= 100; ++n) entries.push_back({NodeKey(2, 270, n, 0, 270, 0, 0), n});
  BuildIndex(Path("NODELIST.MGX"), 14, false, entries);
  const int saved = open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  // The fault host wraps the current host and is armed for a read of NODELIST.MGX. HostScope
  // installs it only inside the lambda, so the final dump runs on the ordinary host.
  FaultHost faults(&CurrentHost());
  faults.Arm(Fault::Read, 1, true, 31, "NODELIST.MGX");
  const Result r = [&] {
    const HostScope installed(&faults);
    return Run({Path("NODELIST.MGX")});
  }();
  // The directory is restored before any assertion could return early.
  ASSERT_EQ(fchdir(saved), 0);
  close(saved);
  EXPECT_TRUE(faults.Fired());
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err.rfind("mgdump: " + Path("NODELIST.MGX") + ": cannot open (", 0), 0u) << r.err;
  // The check looks in the test's directory because that was the working directory during the
  // dump.
  EXPECT_FALSE(fs::exists(Path("TACCESS.ERR"))) << "a tool writes no report";
  EXPECT_EQ(Run({Path("NODELIST.MGX")}).code, 0);
}

// With the file at mode 0444 and its directory at 0555, a dump with --lines must succeed without
// writing or creating anything. It must open the index once and leave its bytes and modification
// time as they were.
TEST_F(MgDumpTest, ReadOnlyFilesInAReadOnlyDirectoryAreReadOnceAndLeftAsTheyWere) {
  std::vector<Entry> entries;
  for (uint16_t n = 1; n <= 40; ++n) entries.push_back({NodeKey(2, 270, n, 0, 270, 0, 0), n});
  BuildIndex(Path("NODELIST.MGX"), 14, false, entries);
  const std::string before = ReadFile(Path("NODELIST.MGX"));
  struct stat old;
  ASSERT_EQ(stat(Path("NODELIST.MGX").c_str(), &old), 0);
  ASSERT_EQ(chmod(Path("NODELIST.MGX").c_str(), 0444), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
  // Installed unarmed, the fault host only counts the calls made through it.
  FaultHost counter(&CurrentHost());
  const Result r = [&] {
    const HostScope installed(&counter);
    return Run({"--lines", Path("NODELIST.MGX")});
  }();
  // Write access to the directory comes back before the checks, so it is restored even when a
  // check below fails.
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("entries 40\n"), std::string::npos);
  EXPECT_EQ(counter.Calls(Fault::Open), 1) << "the index is opened once";
  EXPECT_EQ(counter.Calls(Fault::Write) + counter.Calls(Fault::Create), 0);
  struct stat now;
  ASSERT_EQ(stat(Path("NODELIST.MGX").c_str(), &now), 0);
  EXPECT_EQ(now.st_mtime, old.st_mtime);
  EXPECT_EQ(ReadFile(Path("NODELIST.MGX")), before);
}

// Usage errors exit 64, a path that cannot be opened exits 1, and success exits 0, including for
// the read-only RO.MGX.
TEST_F(MgDumpTest, CommandLine) {
  BuildIndex(Path("NODELIST.MGX"), 14, false, {});
  BuildIndex(Path("RO.MGX"), 14, false, {});
  ASSERT_EQ(chmod(Path("RO.MGX").c_str(), 0444), 0);
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;  // start of the first message line
  };
  // An empty expected message matches any standard error, since every string starts with the empty
  // one, so those cases check only the exit code.
  const std::vector<Case> cases = {
      {{}, 64, "mgdump: no index file named"},
      {{"--bogus", Path("NODELIST.MGX")}, 64, "mgdump: unknown option --bogus"},
      {{Path("NODELIST.MGX"), Path("NODELIST.MGX")}, 64, "mgdump: unexpected argument"},
      {{Path("NODELIST.MGX"), "--dir"}, 64, "mgdump: --dir needs a directory"},
      {{Path("MISSING.MGX")}, 1, "mgdump: " + Path("MISSING.MGX") + ": cannot open (File not found)"},
      {{dir_}, 1, "mgdump: " + dir_ + ": is a directory"},
      {{Path("RO.MGX")}, 0, ""},  // read only: no write access is needed
      {{"--help"}, 0, ""},
      {{"--dir", dir_, "--lines", Path("NODELIST.MGX")}, 0, ""},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const Result r = Run(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
  }
}

// A 70-character directory name makes the path long. The index is built under a short name and
// moved there, and after the dump the working directory must be what it was before.
TEST_F(MgDumpTest, LongPathIsOpenedFromItsDirectory) {
  const std::string deep = Path(std::string(70, 'd'));
  fs::create_directory(deep);
  const std::string path = deep + "/NODELIST.MGX";
  BuildIndex(Path("N.MGX"), 14, false, {{NodeKey(2, 2, 0, 0, 0, 0, 1), 7}});
  fs::rename(Path("N.MGX"), path);
  const fs::path cwd = fs::current_path();
  const Result r = Run({path});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("node 2:2/0.0 boss 0/0 kind Zone ref 00h 7\nentries 1\n"), std::string::npos) << r.out;
  EXPECT_EQ(fs::current_path(), cwd);
}

// Runs the built program through the shell with standard output redirected to a file. It then runs
// it once with no arguments, whose usage error must give exit status 64.
TEST_F(MgDumpTest, TheProgram) {
  BuildIndex(Path("NODELIST.MGX"), 14, false, {{NodeKey(2, 2, 0, 0, 0, 0, 1), 7}});
  const std::string command = std::string(MGDUMP_BIN) + " " + Path("NODELIST.MGX") + " > " + Path("out.txt");
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(WithoutFileLine(ReadFile(Path("out.txt"))),
            "index node keylength 14 duplicates no\n"
            "header firstfree -1 freecount 0 root 1 recordsize 741 slots 2\n"
            "stamp none\n"
            "node 2:2/0.0 boss 0/0 kind Zone ref 00h 7\n"
            "entries 1\n");
  const int status = std::system((std::string(MGDUMP_BIN) + " 2>/dev/null").c_str());
  // WEXITSTATUS takes the exit code out of the status that std::system returns.
  EXPECT_EQ(WEXITSTATUS(status), 64);
}

}  // namespace
