// Sorting node (19-byte) and user (29-byte) key records with the external sort, as the index build does.
// The keys come from a real nodelist, read in nodelist order; to reach the larger counts the list is
// repeated under further zone numbers. Reports items per second; the work files go to a scratch
// directory that is the current directory while the benchmarks run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "index/sort.h"
#include "index/sort_figures.h"
#include "text/counted_string.h"
#include "tests/support/test_dir.h"
#include "text/text_util.h"

namespace {

// The node record is a length byte, the 14-byte key and a 4-byte little-endian source offset (1 +
// 14 + 4 = 19); the user record has a 24-byte key in its place (1 + 24 + 4 = 29).
constexpr uint16_t kNodeRecord = 19;
constexpr uint16_t kUserRecord = 29;

struct Entry {
  uint16_t zone, net, node, point, bossNet, bossNode;
  uint8_t kind;
  std::string sysop;
  uint32_t offset;
};

// Every field is kept, empty ones too: a line without a comma gives one field, and a trailing
// comma gives an empty last field.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields;
  size_t pos = 0;
  for (;;) {
    const size_t comma = line.find(',', pos);
    fields.push_back(line.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return fields;
}

// The entries of a nodelist with their zone, net, node and boss, in list order.
std::vector<Entry> ReadNodelist(const std::string& path) {
  // The default zone is 1, for entries before any Zone line.
  std::vector<Entry> entries;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  uint16_t zone = 1, net = 0, hubNode = 0;
  // offset is the byte position of the next line, counted before the carriage return is dropped so
  // that CRLF lines count both bytes; lines passed over still advance it.
  uint32_t offset = 0;
  while (std::getline(in, line)) {
    const uint32_t lineStart = offset;
    offset += static_cast<uint32_t>(line.size() + 1);
    if (line.empty() || line[0] == ';') continue;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string> f = Split(line);
    // Lines with fewer than five fields are dropped; field 4 is the system operator, with
    // underscores read as blanks.
    if (f.size() < 5) continue;
    const uint16_t number = static_cast<uint16_t>(std::atoi(f[1].c_str()));
    Entry e{};
    e.offset = lineStart;
    std::string sysop = f[4];
    for (char& c : sysop)
      if (c == '_') c = ' ';
    e.sysop = sysop;
    const std::string& kw = f[0];
    // A Zone line makes its number both zone and net; Region and Host lines are bossed by the
    // zone, and a new region, host or zone clears the hub.
    if (kw == "Zone") {
      zone = net = number;
      hubNode = 0;
      e = Entry{zone, net, 0, 0, 0, 0, 1, sysop, lineStart};
    } else if (kw == "Region" || kw == "Host") {
      net = number;
      hubNode = 0;
      e = Entry{zone, net, 0, 0, zone, 0, static_cast<uint8_t>(kw == "Region" ? 2 : 3), sysop, lineStart};
    } else {
      uint8_t kind = 0;
      if (kw == "Hub") {
        kind = 4;
        // The hub number is set before its own entry is built, so a Hub entry names itself as its
        // boss node.
        hubNode = number;
      } else if (kw == "Pvt") {
        kind = 5;
      } else if (kw == "Hold") {
        kind = 6;
      } else if (kw == "Down") {
        kind = 7;
      }
      // Any other keyword, including the empty one of a plain node line, keeps kind 0.
      e = Entry{zone, net, number, 0, net, hubNode, kind, sysop, lineStart};
    }
    entries.push_back(e);
  }
  return entries;
}

// A small list in the nodelist's shape when the real one is not at hand.
std::vector<Entry> MadeUpList() {
  // 300 nets of 100 nodes give 30,000 entries, 80 bytes apart; node 0 of each net is its host
  // (kind 3).
  static const char* const kNames[] = {"Jo Sysop", "Anna Smith", "Bob Jones", "Maria Rossi", "Ken Nakamura"};
  std::vector<Entry> entries;
  uint32_t offset = 0;
  for (uint16_t net = 100; net < 400; ++net)
    for (uint16_t node = 0; node < 100; ++node, offset += 80)
      entries.push_back(Entry{1, net, node, 0, net, 0, static_cast<uint8_t>(node == 0 ? 3 : 0),
                              kNames[(net * 7 + node) % 5], offset});
  return entries;
}

bool g_madeUp = false;

const std::vector<Entry>& Nodelist() {
  // Built once, on first use; an empty result from the real file, such as when it cannot be
  // opened, switches to the made-up list and sets g_madeUp.
  static const std::vector<Entry> list = [] {
    std::vector<Entry> l = ReadNodelist(std::string(MG_SHARED_DATA) + "/fidonet/nodelist.362");
    g_madeUp = l.empty();
    return g_madeUp ? MadeUpList() : l;
  }();
  return list;
}

// count records of the given kind: the list again and again, each copy under zone numbers 10 higher.
std::vector<uint8_t> MakeRecords(uint16_t size, size_t count) {
  const std::vector<Entry>& list = Nodelist();
  std::vector<uint8_t> records(count * size);
  for (size_t i = 0; i < count; ++i) {
    const Entry& e = list[i % list.size()];
    // For example, with 30,000 entries, record 65,000 is the third copy, so entry 5,000 is stored
    // under its zone plus 20.
    const uint16_t zone = static_cast<uint16_t>(e.zone + 10 * (i / list.size()));
    uint8_t key[14];
    // Zone, net, node and point are big-endian so that a byte comparison orders by address; the
    // boss fields are little-endian, as the compiler stores them.
    PutBe16(key + 0, zone);
    PutBe16(key + 2, e.net);
    PutBe16(key + 4, e.node);
    PutBe16(key + 6, e.point);
    PutLe16(key + 8, e.bossNet);
    PutLe16(key + 10, e.bossNode);
    key[12] = e.kind;
    key[13] = 255;
    uint8_t* r = &records[i * size];
    if (size == kNodeRecord) {
      r[0] = 14;
      std::memcpy(r + 1, key, 14);
    } else {
      CountedString name(e.sysop);
      MakeUserKey(name, CountedString(std::string_view(reinterpret_cast<const char*>(key), 14)));
      r[0] = 24;
      std::memcpy(r + 1, name.data(), 24);
    }
    // The offset always takes the last four bytes: bytes 15 to 18 of a node record, 25 to 28 of a
    // user record.
    PutLe32(r + size - 4, e.offset);
  }
  return records;
}

// Compares the common prefix of the counted keys; on a tie the shorter key sorts first.
bool CountedLess(const uint8_t* a, const uint8_t* b) {
  const int n = a[0] < b[0] ? a[0] : b[0];
  const int c = std::memcmp(a + 1, b + 1, static_cast<size_t>(n));
  return c != 0 ? c < 0 : a[0] < b[0];
}

// PutAll and GetAll take no arguments, so the records and their size reach them through these
// globals, set by BM_Sort before each sort.
const std::vector<uint8_t>* g_records = nullptr;
uint16_t g_size = 0;
uint64_t g_checksum = 0;

void PutAll() {
  const size_t count = g_records->size() / g_size;
  for (size_t i = 0; i < count; ++i) {
    SortPut(g_records->data() + i * g_size);
    // Feeding stops at the first failure the sort reports.
    if (SortResult != 0) return;
  }
}

void GetAll() {
  // 64 bytes hold either record size.
  uint8_t item[64];
  while (!SortFinished()) {
    SortGet(item);
    // Folding two bytes of every record into the checksum keeps the output in use, so the reading
    // is not optimised away.
    g_checksum = g_checksum * 31 + item[1] + item[g_size - 1];
  }
}

void BM_Sort(benchmark::State& state, uint16_t size) {
  const size_t count = static_cast<size_t>(state.range(0));
  // The records are made before the timed loop, so only the sort is measured.
  const std::vector<uint8_t> records = MakeRecords(size, count);
  g_records = &records;
  g_size = size;
  for (auto _ : state) {
    const int result = SortItems(size, PutAll, CountedLess, GetAll);
    if (result != 0) state.SkipWithError("sort failed");
  }
  benchmark::DoNotOptimize(g_checksum);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(count));
  state.SetLabel(std::to_string(Nodelist().size()) + (g_madeUp ? " made-up entries" : " nodelist entries"));
  // These figures are those of the last iteration's sort.
  state.counters["runs"] = LastSortFigures.runs;
  state.counters["passes"] = LastSortFigures.mergePasses;
}

void BM_SortNodeRecords(benchmark::State& state) { BM_Sort(state, kNodeRecord); }
void BM_SortUserRecords(benchmark::State& state) { BM_Sort(state, kUserRecord); }

BENCHMARK(BM_SortNodeRecords)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SortUserRecords)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const TestDir dir("mg_sort_bench_");
  const std::filesystem::path old = std::filesystem::current_path();
  // The sort's work files go to the current directory, so it is switched to the scratch directory
  // for the benchmarks and restored after them.
  std::filesystem::current_path(dir.path());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::current_path(old);
  return 0;
}
