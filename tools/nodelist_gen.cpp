/*
 * Generates a synthetic nodelist from a seed, along with the entries the compiler is expected to
 * store from it. Generator::Run writes a header comment block, then zones holding regions, hosts,
 * hubs, nodes and points. Every choice comes from one SplitMix64 stream, so the same options give
 * the same bytes. Lines collect in a string buffer; when a file is given, MaybeFlush writes the
 * buffer out once it reaches 1 MiB, adding the flushed bytes to the header checksum first. Store
 * mirrors each Entry line by following the zone, net and hub context and recording what the
 * compiler would keep. At the end the checksum digits are patched into the header, either in the
 * buffer or by seeking in the file.
 */
#include "tools/nodelist_gen.h"

#include <cstring>
#include <string_view>

#include "text/crc16.h"

namespace {

// --- Random numbers: SplitMix64, so that the output is the same on every platform and library. ---
struct Rng {
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 to n - 1 (n at least 1).
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(((Next() >> 32) * n) >> 32); }
  // True with a chance of about p in 100: Percent(5) holds when Below(100) gives 0 to 4.
  bool Percent(uint32_t p) { return Below(100) < p; }
};

// --- Name tables ---
const char* const kFirstNames[] = {
    "Bob",   "Jo",     "Jane",  "Mike",  "Tom",   "Dave", "Steve", "Paul",   "Mark",  "John",  "Ward", "Ron",
    "Gary",  "Ken",    "Bill",  "Chris", "Dan",   "Ed",   "Fred",  "George", "Harry", "Ian",   "Jim",  "Karl",
    "Larry", "Marina", "Nick",  "Oscar", "Pete",  "Rick", "Sam",   "Ted",    "Uwe",   "Vic",   "Walt", "Anna",
    "Bernd", "Carla",  "Dirk",  "Erik",  "Frank", "Greg", "Hans",  "Ines",   "Jan",   "Klaus", "Lars", "Maria",
    "Nils",  "Olaf",   "Petra", "Rolf",  "Sven",  "Tina", "Ute",   "Vera",   "Wim",   "Yuri",  "Zoe",  "Alan"};
const char* const kLastNames[] = {
    "Smith",   "Johnson",  "Miller",    "Brown",   "Davis",    "Wilson",   "Moore",   "Taylor", "Anderson", "Thomas",
    "Jackson", "White",    "Harris",    "Martin",  "Thompson", "Garcia",   "Clark",   "Lewis",  "Walker",   "Hall",
    "Allen",   "Young",    "King",      "Wright",  "Hill",     "Scott",    "Green",   "Baker",  "Adams",    "Nelson",
    "Carter",  "Mitchell", "Roberts",   "Turner",  "Phillips", "Campbell", "Parker",  "Evans",  "Edwards",  "Collins",
    "Mueller", "Schmidt",  "Schneider", "Fischer", "Weber",    "Meyer",    "Wagner",  "Becker", "Hoffmann", "Koch",
    "Jansen",  "de_Vries", "van_Dijk",  "Bakker",  "Visser",   "Smit",     "Nielsen", "Hansen", "Larsen",   "Olsen"};
const char* const kAdjectives[] = {"Sunny",   "Dark",     "Lost",     "Silver", "Golden",   "Hidden",
                                   "Crystal", "Electric", "Midnight", "Rusty",  "Quiet",    "Lucky",
                                   "Blue",    "Red",      "Iron",     "Cosmic", "Northern", "Southern",
                                   "Digital", "Ancient",  "Wild",     "Fast",   "Lonely",   "Happy"};
const char* const kNouns[] = {"Castle",   "Harbor",  "Station", "Tower",   "Valley",     "Garden",
                              "Forest",   "Bridge",  "Dragon",  "Falcon",  "Lighthouse", "Cellar",
                              "Workshop", "Outpost", "Library", "Express", "Junction",   "Haven",
                              "Mill",     "Board",   "Attic",   "Island",  "Frontier",   "Corner"};
// The repeated "_BBS" makes it three times as likely as each other suffix; the empty suffix leaves
// the name bare.
const char* const kSuffixes[] = {"_BBS", "_BBS", "_BBS", "_Online", "", "_Net", "_Systems", "_Place"};

struct City {
  const char* name;
  const char* country;  // country part of the phone number
  // Area codes are drawn from areaLow to areaHigh inclusive, so a city whose low and high are
  // equal always gets the same area code.
  uint16_t areaLow, areaHigh;
};
// One table per zone (zones above 6 use them again).
const City kZone1Cities[] = {
    {"Springfield_IL", "1", 200, 999}, {"Tulsa_OK", "1", 200, 999},   {"Portland_OR", "1", 200, 999},
    {"Austin_TX", "1", 200, 999},      {"Denver_CO", "1", 200, 999},  {"Boston_MA", "1", 200, 999},
    {"Raleigh_NC", "1", 200, 999},     {"Madison_WI", "1", 200, 999}, {"Fresno_CA", "1", 200, 999},
    {"Toledo_OH", "1", 200, 999},      {"Surrey_BC", "1", 200, 999},  {"Halifax_NS", "1", 200, 999}};
const City kZone2Cities[] = {{"Hamburg", "49", 30, 89}, {"Berlin", "49", 30, 89}, {"Antwerpen", "32", 2, 9},
                             {"Utrecht", "31", 10, 79}, {"Lyon", "33", 1, 5},     {"Milano", "39", 2, 99},
                             {"Wien", "43", 1, 9},      {"Zuerich", "41", 1, 91}, {"Oslo", "47", 2, 9},
                             {"Helsinki", "358", 0, 9}, {"Praha", "420", 2, 9},   {"Kyiv", "380", 44, 44}};
const City kZone3Cities[] = {{"Melbourne_Vic", "61", 3, 3}, {"Sydney_NSW", "61", 2, 2}, {"Auckland_NZ", "64", 9, 9},
                             {"Perth_WA", "61", 8, 8},      {"Hobart_Tas", "61", 3, 3}, {"Wellington_NZ", "64", 4, 4}};
const City kZone4Cities[] = {{"Buenos_Aires", "54", 11, 11}, {"Sao_Paulo", "55", 11, 11}, {"Santiago", "56", 2, 2},
                             {"Montevideo", "598", 2, 2},    {"Lima", "51", 1, 1},        {"Caracas", "58", 212, 212}};
const City kZone5Cities[] = {{"Cape_Town", "27", 21, 21}, {"Port_Elizabeth_RSA", "27", 41, 41},
                             {"Nairobi", "254", 20, 20},  {"Windhoek", "264", 61, 61},
                             {"Durban", "27", 31, 31},    {"Gaborone", "267", 3, 3}};
const City kZone6Cities[] = {{"Taipei", "886", 2, 2}, {"Hong_Kong", "852", 2, 9}, {"Tokyo", "81", 3, 3},
                             {"Seoul", "82", 2, 2},   {"Shanghai", "86", 21, 21}, {"Singapore", "65", 6, 6}};
struct CityTable {
  const City* cities;
  uint32_t count;
};
// These counts must match the arrays above, because PickCity draws below count and a larger count
// would read past a table.
const CityTable kCityTables[] = {{kZone1Cities, 12}, {kZone2Cities, 12}, {kZone3Cities, 6},
                                 {kZone4Cities, 6},  {kZone5Cities, 6},  {kZone6Cities, 6}};

const char* const kModemFlags[] = {"CM", "XA", "XX", "XW", "V32b", "V42b", "V34", "VFC", "H16", "HST", "V32T", "MO"};
const char* const kNetFlags[] = {"IBN", "ITN", "IFC", "IBN:24555"};

template <typename T, size_t N>
constexpr uint32_t CountOf(T (&)[N]) {
  return static_cast<uint32_t>(N);
}

// Writes digits least significant first into a ten-byte array, which is enough for 4294967295, and
// then appends them in reverse; zero gives "0".
void AppendUint(std::string& s, uint32_t v) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) s.push_back(digits[--n]);
}

// Fills exactly width digits from the right and keeps only the low ones: v = 7 with width 3 gives
// "007", while v = 12345 with width 3 gives "345". Width must not exceed 10.
void AppendPadded(std::string& s, uint32_t v, int width) {
  char digits[10];
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  s.append(digits, static_cast<size_t>(width));
}

uint16_t CrcUpdate(uint16_t crc, const char* p, size_t n) {
  return Crc16Update(reinterpret_cast<const uint8_t*>(p), n, crc);
}

// The compiler's first-pass context (the numbered nodelist), as its entry table keeps it.
struct DriverContext {
  uint16_t zone = 0;
  bool zoneAccepted = false;
  // netLevel picks the net that following lines belong to (1: regionNet, 2: hostNet, 0: none).
  // routeLevel picks their boss (2: the host, 3: the last hub, otherwise 0/0).
  int netLevel = 0;
  int routeLevel = 0;
  uint16_t regionNet = 0, regionNode = 0;
  uint16_t hostNet = 0, hostNode = 0;
  uint16_t hubNet = 0, hubNode = 0;
  // Node number of the last stored entry, which the Point lines that follow it take.
  uint16_t lastNode = 0;
};

// Variations of an entry line.
enum class Odd {
  kNone,
  kSysopSemicolon,         // "Jo;Sysop": the token reads as empty, nothing is stored
  kSysopLeadingSemicolon,  // ";Sysop": likewise
  kNameSemicolon,          // "Old;New" in the name: passed over as one token
  kLocationSemicolon,      // likewise in the location
  kEmptyLocation,          // "Name,,Sysop,Phone": the phone number is read as the system operator
  kKeywordCase,            // "PVT", "hold": the same kinds
  kSysopBlanks,            // "Jo Sysop" with a blank instead of an underscore
};

// MaybeFlush checks this size before a line is appended, so the buffer may grow one line past it.
constexpr size_t kFlushSize = 1u << 20;

struct Generator {
  const NodelistGenOptions& opt;
  std::vector<ExpectedEntry>* expected;
  std::FILE* file;
  Rng rng;
  NodelistGenStats stats;
  DriverContext ctx;

  std::string& buf;   // bytes not yet written to the file
  uint64_t base = 0;  // file offset of buf[0]
  bool writeOk = true;
  // Header checksum: computed over every byte from crcStart on, as the bytes leave the buffer.
  uint64_t crcStart = 0;
  // Offset up to which the checksum has been taken; bytes below it may already have left the
  // buffer.
  uint64_t crcDone = 0;
  uint16_t crc = 0;
  int64_t crcDigitsAt = -1;  // file offset of the five checksum digits of the header, -1 without header

  // Entry lines still to write. Entry does nothing once this is zero, which ends every loop that
  // tests it.
  uint32_t remaining;
  // City table of the current zone, set by ZoneBlock.
  const CityTable* cities = &kCityTables[0];
  std::string name, location, sysop, phone;  // scratch

  Generator(const NodelistGenOptions& o, std::string& out, std::FILE* f, std::vector<ExpectedEntry>* e)
      : opt(o), expected(e), file(f), rng{o.seed ^ 0x4D47444Eull}, buf(out), remaining(o.entries) {}

  // Offset in the whole output of the next byte to be appended. Since base counts the flushed
  // bytes, a flush leaves Pos unchanged.
  uint64_t Pos() const { return base + buf.size(); }

  // Adds the bytes from the later of crcStart and crcDone up to upTo to the CRC, reading them at
  // buf[from - base]. It must therefore run before those bytes are cleared from buf. Without a
  // header it does nothing.
  void Checksum(uint64_t upTo) {
    if (crcDigitsAt < 0 || upTo <= crcDone) return;
    const uint64_t from = crcDone < crcStart ? crcStart : crcDone;
    if (upTo > from) crc = CrcUpdate(crc, buf.data() + (from - base), static_cast<size_t>(upTo - from));
    crcDone = upTo;
  }

  // Acts only when a file is given and the buffer holds at least kFlushSize bytes: it checksums
  // them, writes them and moves base on. A short write is recorded in writeOk, and the bytes are
  // dropped anyway.
  void MaybeFlush() {
    if (file == nullptr || buf.size() < kFlushSize) return;
    Checksum(Pos());
    if (std::fwrite(buf.data(), 1, buf.size(), file) != buf.size()) writeOk = false;
    base += buf.size();
    buf.clear();
  }

  void LineEnd() {
    // CR LF when opt.crlf is set, else LF alone.
    if (opt.crlf) buf.push_back('\r');
    buf.push_back('\n');
  }

  void Comment(std::string_view text) {
    // With comments turned off, nothing is written and commentLines is not counted.
    if (!opt.comments) return;
    MaybeFlush();
    buf.append(text.data(), text.size());
    LineEnd();
    ++stats.commentLines;
  }

  void Blank() {
    MaybeFlush();
    LineEnd();
    ++stats.blankLines;
  }

  // --- Field texts ---
  void MakeSysop(std::string& s) {
    // Sysop names take the form First[_X.]_Last[_Jr], e.g. "Bob_Smith" or "Jane_K._Miller_Jr".
    // Every form holds at least one underscore, which the semicolon variant in Entry relies on.
    s.assign(kFirstNames[rng.Below(CountOf(kFirstNames))]);
    if (rng.Percent(8)) {
      s += '_';
      s += static_cast<char>('A' + rng.Below(26));
      s += '.';
    }
    s += '_';
    s += kLastNames[rng.Below(CountOf(kLastNames))];
    if (rng.Percent(2)) s += "_Jr";
  }
  void MakeName(std::string& s, uint8_t kind) {
    // Hubs end in "_Hub"; hosts, regions and zones in "_Net"; points take no suffix; other kinds
    // draw one from kSuffixes.
    s.assign(kAdjectives[rng.Below(CountOf(kAdjectives))]);
    s += '_';
    s += kNouns[rng.Below(CountOf(kNouns))];
    if (kind == NlKind::kHub) {
      s += "_Hub";
    } else if (kind == NlKind::kHost || kind == NlKind::kRegion || kind == NlKind::kZone) {
      s += "_Net";
    } else if (kind != NlKind::kPoint) {
      s += kSuffixes[rng.Below(CountOf(kSuffixes))];
    }
  }
  const City& PickCity() { return cities->cities[rng.Below(cities->count)]; }
  // Published numbers read country-area-exchange-line, e.g. "49-40-512-0093". The exchange is 200
  // to 999, and the line part is always four zero-padded digits.
  void MakePhone(std::string& s, const City& city, bool unpublished) {
    if (unpublished) {
      s.assign("-Unpublished-");
      return;
    }
    s.assign(city.country);
    s += '-';
    AppendUint(s, city.areaLow + rng.Below(static_cast<uint32_t>(city.areaHigh - city.areaLow) + 1));
    s += '-';
    AppendPadded(s, 200 + rng.Below(800), 3);
    s += '-';
    AppendPadded(s, rng.Below(10000), 4);
  }
  void AppendFlags() {
    // Each modem flag is kept with a chance of 1 in 4, in table order. When none is kept, "CM,XA"
    // is used so the field is never empty. A net flag, an INA host name and ",U,ENC" may follow.
    const uint32_t count = CountOf(kModemFlags);
    bool any = false;
    for (uint32_t i = 0; i < count; ++i) {
      if (rng.Below(4) != 0) continue;
      if (any) buf += ',';
      buf += kModemFlags[i];
      any = true;
    }
    if (!any) buf += "CM,XA";
    if (rng.Percent(20)) {
      buf += ',';
      buf += kNetFlags[rng.Below(CountOf(kNetFlags))];
    }
    if (rng.Percent(5)) {
      buf += ",INA:bbs";
      AppendUint(buf, rng.Below(100000));
      buf += ".example.net";
    }
    if (rng.Percent(4)) buf += ",U,ENC";
  }

  // --- The compiler's entry table ---
  void Store(uint8_t kind, uint16_t number, const std::string& sysopRead, uint32_t offset) {
    // Follows the compiler's first pass. Each kind first updates the context and yields the net,
    // node, point and boss the compiler would give it. The entry is then counted and recorded only
    // if a Zone line has been seen and the sysop name as read is not empty.
    uint16_t net = 0, node = 0, point = 0, bossNet = 0, bossNode = 0;
    // Nodes belong to the region (or zone) net after a Region or Zone line, and to the host net
    // after a Host line.
    const uint16_t currentNet = ctx.netLevel == 1 ? ctx.regionNet : (ctx.netLevel == 2 ? ctx.hostNet : 0);
    switch (kind) {
      case NlKind::kZone:
        net = number;
        ctx.zone = number;
        ctx.zoneAccepted = true;  // every zone is compiled
        // A zone serves as its own region, so its nodes get the zone number as net: after Zone 2,
        // node 5 is 2:2/5.
        ctx.regionNet = number;
        ctx.regionNode = 0;
        ctx.netLevel = 1;
        ctx.routeLevel = 1;
        break;
      case NlKind::kRegion:
        net = number;
        ctx.regionNet = number;
        ctx.regionNode = 0;
        ctx.netLevel = 1;
        ctx.routeLevel = 1;
        break;
      case NlKind::kHost:
        net = number;
        ctx.hostNet = number;
        // Nodes under a host get the host's net with node 0 as their boss.
        ctx.hostNode = 0;
        ctx.netLevel = 2;
        ctx.routeLevel = 2;
        break;
      case NlKind::kHub:
        net = currentNet;
        node = number;
        // A hub's boss is node 0 of the region or host it sits in. Later plain nodes route through
        // the hub until the next Zone, Region or Host line resets routeLevel.
        if (ctx.netLevel == 1) {
          bossNet = ctx.regionNet;
          bossNode = ctx.regionNode;
        } else if (ctx.netLevel == 2) {
          bossNet = ctx.hostNet;
          bossNode = ctx.hostNode;
        }
        ctx.hubNet = currentNet;
        ctx.hubNode = number;
        ctx.routeLevel = 3;
        break;
      case NlKind::kPoint:
        // A point takes the net and node of the last stored entry and has that entry as its boss;
        // after a Host line, that node is 0.
        net = currentNet;
        node = ctx.lastNode;
        point = number;
        bossNet = currentNet;
        bossNode = ctx.lastNode;
        break;
      default:  // Node, Pvt, Hold, Down
        net = currentNet;
        node = number;
        if (ctx.routeLevel == 2) {
          bossNet = ctx.hostNet;
          bossNode = ctx.hostNode;
        } else if (ctx.routeLevel == 3) {
          bossNet = ctx.hubNet;
          bossNode = ctx.hubNode;
        }
        break;
    }
    // The context changes above happen even for a line that is not stored, so a skipped Host line
    // still moves later nodes to its net. lastNode moves only on stored lines, so points after a
    // sysopless node attach to the entry stored before it.
    if (!ctx.zoneAccepted || sysopRead.empty()) return;
    ctx.lastNode = node;
    ++stats.stored;
    // Without an expected list, only the count is kept.
    if (expected == nullptr) return;
    ExpectedEntry e;
    e.kind = kind;
    e.zone = ctx.zone;
    e.net = net;
    e.node = node;
    e.point = point;
    e.bossNet = bossNet;
    e.bossNode = bossNode;
    e.sysop = sysopRead;
    e.offset = offset;
    expected->push_back(std::move(e));
  }

  // --- One entry line ---
  void Entry(uint8_t kind, uint16_t number, Odd odd = Odd::kNone) {
    // Writes one line "Keyword,number,name,location,sysop,phone,speed,flags" and stores it; a
    // plain node has an empty keyword, so its line starts with a comma. Once the budget is spent,
    // each later call is a no-op, so callers may ask for more lines than remain.
    if (remaining == 0) return;
    --remaining;
    MaybeFlush();
    const char* keyword = "";
    switch (kind) {
      case NlKind::kZone:
        keyword = "Zone";
        break;
      case NlKind::kRegion:
        keyword = "Region";
        break;
      case NlKind::kHost:
        keyword = "Host";
        break;
      case NlKind::kHub:
        keyword = odd == Odd::kKeywordCase ? "HUB" : "Hub";
        break;
      case NlKind::kPvt:
        keyword = odd == Odd::kKeywordCase ? "PVT" : "Pvt";
        break;
      case NlKind::kHold:
        keyword = odd == Odd::kKeywordCase ? "hold" : "Hold";
        break;
      case NlKind::kDown:
        keyword = odd == Odd::kKeywordCase ? "DOWN" : "Down";
        break;
      case NlKind::kPoint:
        keyword = odd == Odd::kKeywordCase ? "point" : "Point";
        break;
      default:
        break;
    }
    buf += keyword;
    buf += ',';
    AppendUint(buf, number);
    buf += ',';
    // Offset of the name field, just after "Keyword,number,"; ExpectedEntry.offset records it, cut
    // to 32 bits.
    const uint32_t offset = static_cast<uint32_t>(Pos());

    // The order of the random draws below fixes the output for a seed. Drawing in another order,
    // or adding a draw, changes every following line.
    const City& city = PickCity();
    MakeName(name, kind);
    if (odd == Odd::kNameSemicolon) name += ";old";
    location.assign(city.name);
    if (odd == Odd::kLocationSemicolon) location += ";moved";
    if (odd == Odd::kEmptyLocation) location.clear();
    MakeSysop(sysop);
    // Puts ';' before the first underscore, so "Bob_Smith" becomes "Bob;_Smith".
    if (odd == Odd::kSysopSemicolon) sysop.insert(sysop.find('_'), ";");
    if (odd == Odd::kSysopLeadingSemicolon) sysop.insert(0, ";");
    if (odd == Odd::kSysopBlanks) {
      for (char& c : sysop)
        if (c == '_') c = ' ';
    }
    // Pvt and Point lines are always unpublished. Hold and Down lines get a further 20% draw, and
    // every kind gets a 5% one. Because of the short-circuit, the 20% draw is taken only for Hold
    // and Down.
    const bool unpublished = kind == NlKind::kPvt || kind == NlKind::kPoint ||
                             ((kind == NlKind::kHold || kind == NlKind::kDown) && rng.Percent(20)) || rng.Percent(5);
    MakePhone(phone, city, unpublished);

    buf += name;
    buf += ',';
    buf += location;
    buf += ',';
    buf += sysop;
    buf += ',';
    buf += phone;
    buf += ',';
    buf += rng.Percent(70) ? "9600" : "33600";
    buf += ',';
    AppendFlags();
    LineEnd();

    ++stats.lines[kind];
    ++stats.entryLines;

    // What the compiler reads as the system operator's name.
    if (odd == Odd::kSysopSemicolon || odd == Odd::kSysopLeadingSemicolon) {
      sysop.clear();
    } else if (odd == Odd::kEmptyLocation) {
      sysop = phone;
    }
    Store(kind, number, sysop, offset);
  }

  // A node line (and its duplicate and points) with the next number of the net; false when the net is full.
  bool NodeLine(uint32_t& counter, bool allowOdd = true) {
    // Node numbers rise by 1 to 8 per line, so from counter 37 the next is 38 to 45. Past 65000
    // the net counts as full, and counter is left as it was.
    const uint32_t next = counter + 1 + rng.Below(8);
    if (next > 65000) return false;
    counter = next;
    uint8_t kind = NlKind::kNode;
    // r picks the kind: 0 to 3 Pvt, 4 and 5 Hold, 6 to 8 Down, and the other 91 values a plain
    // Node.
    const uint32_t r = rng.Below(100);
    if (r < 4) {
      kind = NlKind::kPvt;
    } else if (r < 6) {
      kind = NlKind::kHold;
    } else if (r < 9) {
      kind = NlKind::kDown;
    }
    Odd odd = Odd::kNone;
    if (opt.oddLines && allowOdd && rng.Percent(3)) {
      // 1 to 7 covers every Odd value except kNone. A Node line has no keyword whose case could
      // change, so kKeywordCase becomes kSysopBlanks there.
      odd = static_cast<Odd>(1 + rng.Below(7));
      if (odd == Odd::kKeywordCase && kind == NlKind::kNode) odd = Odd::kSysopBlanks;
    }
    Entry(kind, static_cast<uint16_t>(counter), odd);
    // The duplicate repeats the kind and number, with fresh field texts and no variation.
    if (opt.duplicates && rng.Percent(2)) Entry(kind, static_cast<uint16_t>(counter));
    const bool sysopless = odd == Odd::kSysopSemicolon || odd == Odd::kSysopLeadingSemicolon;
    // A node whose sysop reads as empty always gets points, others with a 15% chance. There are 1
    // to 4 points, numbered in steps of 1 to 3, e.g. 2, 3, 6.
    if (opt.points && (sysopless || rng.Percent(15))) {
      const uint32_t count = 1 + rng.Below(4);
      uint32_t point = 0;
      for (uint32_t i = 0; i < count; ++i) {
        point += 1 + rng.Below(3);
        Entry(NlKind::kPoint, static_cast<uint16_t>(point),
              opt.oddLines && rng.Percent(3) ? Odd::kKeywordCase : Odd::kNone);
      }
    }
    return true;
  }

  void Header() {
    // Without comments there is no header, so crcDigitsAt stays -1 and no checksum is computed.
    if (!opt.comments) return;
    static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                          "July",    "August",   "September", "October", "November", "December"};
    static const char* const kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};
    static const int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};  // 1996
    // The day is clamped to 1..366 and read as a day of 1996, whose February has 29 days. For day
    // 60: 60 % 7 = 4 gives Thursday, and 60 - 31 = 29 fits in February, so the line reads
    // "Thursday, February 29, 1996 -- Day number 060".
    uint32_t day = opt.day < 1 ? 1 : (opt.day > 366 ? 366 : opt.day);
    const char* weekday = kWeekdays[day % 7];  // 1 January 1996 was a Monday
    int month = 0;
    uint32_t dayOfMonth = day;
    while (dayOfMonth > static_cast<uint32_t>(kMonthDays[month]))
      dayOfMonth -= static_cast<uint32_t>(kMonthDays[month++]);
    std::string line = ";A Marrowgate Test Nodelist for ";
    line += weekday;
    line += ", ";
    line += kMonths[month];
    line += ' ';
    AppendUint(line, dayOfMonth);
    line += ", 1996 -- Day number ";
    AppendPadded(line, day, 3);
    line += " : ";
    // The five zeros are placeholders whose offset is kept so that Run can overwrite them with the
    // CRC.
    crcDigitsAt = static_cast<int64_t>(Pos() + line.size());
    line += "00000";
    Comment(line);
    // The checksum starts at the byte after the first line's end, so it covers everything below
    // that line.
    crcStart = Pos();
    crcDone = crcStart;
    Comment(";A");
    Comment(";A Marrowgate test nodelist, made by the nodelist generator for tests and benchmarks.");
    Comment(";A Every name, place and phone number in it is invented.");
    Comment(";A");
    Comment(";S");
    Comment(";S Coordinators are reminded to keep their segments current.");
    Comment(";S");
    line = ";U This list holds ";
    AppendUint(line, opt.entries);
    line += " entries, made from seed ";
    line += std::to_string(opt.seed);
    line += '.';
    Comment(line);
    Comment(";");
  }

  void HostBlock(uint16_t net) {
    if (opt.oddLines && rng.Percent(3)) Blank();
    if (rng.Percent(60)) Comment(";");
    Entry(NlKind::kHost, net);
    // A host net has 2 to 51 node lines. Nets of 12 or more may get up to size / 12 hubs; in that
    // case 1 to size / 3 nodes sit directly under the host, and the hubs share the rest.
    const uint32_t size = 2 + rng.Below(50);
    const uint32_t hubs = size >= 12 ? rng.Below(size / 12 + 1) : 0;
    const uint32_t direct = hubs == 0 ? size : 1 + rng.Below(size / 3);
    uint32_t counter = 0;
    for (uint32_t i = 0; i < direct && remaining > 0; ++i)
      if (!NodeLine(counter)) return;
    for (uint32_t h = 0; h < hubs && remaining > 0; ++h) {
      // A hub takes the next hundred above the last node number: counter 37 gives 100, and counter
      // 100 gives 200. Its members continue from there.
      const uint32_t hub = (counter / 100 + 1) * 100;
      if (hub > 64000) return;
      counter = hub;
      Entry(NlKind::kHub, static_cast<uint16_t>(hub), opt.oddLines && rng.Percent(3) ? Odd::kKeywordCase : Odd::kNone);
      // Members are drawn up to about twice the even share: size 36, 5 direct nodes and 2 hubs
      // give Below(2 * 31 / 2 + 1), so 1 to 32 members.
      const uint32_t members = 1 + rng.Below(2 * (size - direct) / hubs + 1);
      for (uint32_t i = 0; i < members && remaining > 0; ++i)
        if (!NodeLine(counter)) return;
    }
  }

  void ZoneBlock(uint16_t zone, uint32_t quota) {
    // Zones past 6 reuse the tables, so zone 7 takes zone 1's cities.
    cities = &kCityTables[(zone - 1) % 6];
    const uint32_t start = stats.entryLines;
    std::string line = ";S Zone ";
    AppendUint(line, zone);
    Comment(";");
    Comment(line);
    Comment(";");
    Entry(NlKind::kZone, zone);
    uint32_t zoneCounter = 0;
    // One to five nodes sit directly in the zone, before any region.
    const uint32_t own = 1 + rng.Below(5);
    for (uint32_t i = 0; i < own && remaining > 0; ++i) NodeLine(zoneCounter);

    // There is one region per 2500 entries of quota plus one, at most 80.
    uint32_t regions = quota / 2500 + 1;
    if (regions > 80) regions = 80;
    // Region numbers start at 10 for zones 1 to 9 and at the next ten above for larger zones, e.g.
    // 30 for zone 25. Hosts then begin at the first hundred above regionFirst + 80, e.g. (10 + 80
    // + 99) / 100 * 100 = 100.
    const uint32_t regionFirst = zone < 10 ? 10 : (zone / 10 + 1) * 10;
    uint32_t hostNext = ((regionFirst + 80 + 99) / 100) * 100;  // above every region number
    for (uint32_t r = 0; r < regions && remaining > 0; ++r) {
      const uint32_t used = stats.entryLines - start;
      if (used >= quota) break;
      // Each region gets an even share of what is left of the zone's quota: quota 10000 with 2500
      // used and 3 regions left gives 2500 each. Duplicates and points count toward the quota.
      const uint32_t regionQuota = (quota - used) / (regions - r);
      const uint32_t regionStart = stats.entryLines;
      const uint16_t region = static_cast<uint16_t>(regionFirst + r);
      Comment(";");
      Entry(NlKind::kRegion, region);
      uint32_t regionCounter = 0;
      const uint32_t independents = rng.Below(4);
      for (uint32_t i = 0; i < independents && remaining > 0; ++i) NodeLine(regionCounter);
      if (remaining > 0 && rng.Percent(15)) {
        // A hub routing some of the region's independent nodes.
        const uint32_t hub = (regionCounter / 100 + 1) * 100;
        regionCounter = hub;
        Entry(NlKind::kHub, static_cast<uint16_t>(hub));
        const uint32_t members = 1 + rng.Below(3);
        for (uint32_t i = 0; i < members && remaining > 0; ++i) NodeLine(regionCounter);
      }
      // Host nets are added until the region's share is used. Host numbers rise by 1 to 4 and
      // carry on from region to region within the zone.
      while (remaining > 0 && stats.entryLines - regionStart < regionQuota) {
        if (hostNext > 65000) return;  // the zone's net numbers are used up
        HostBlock(static_cast<uint16_t>(hostNext));
        hostNext += 1 + rng.Below(4);
        if (rng.Percent(2)) Comment(";U Net changes announced for next week.");
      }
    }
  }

  void Run() {
    buf.clear();
    Header();
    if (opt.oddLines) {
      // Entries before the first Zone line are not compiled.
      uint32_t counter = 0;
      // These two lines are drawn without variations, and Store does not record them because no
      // Zone line has been seen yet.
      NodeLine(counter, false);
      NodeLine(counter, false);
    }
    // There is one zone per 40000 entries plus one, at most 6, unless that leaves more than 150000
    // entries per zone. For 100000 entries this gives 3 zones with quota 33334. For 1000000, 6
    // zones would give 166666 each, so 1000000 / 150000 + 1 = 7 zones.
    uint32_t zones = opt.entries / 40000 + 1;
    if (zones > 6) zones = 6;
    if (opt.entries / zones > 150000) zones = opt.entries / 150000 + 1;
    const uint32_t quota = opt.entries / zones + 1;
    // Zones keep coming while entries remain, because a zone can end short of its quota when its
    // net numbers run out.
    for (uint32_t zone = 1; remaining > 0 && zone <= 65535; ++zone) ZoneBlock(static_cast<uint16_t>(zone), quota);

    // The last line end is dropped before the final checksum, so the CRC covers only the bytes
    // that stay. It can be dropped only while it is still in the buffer.
    if (!opt.finalLineEnd && !buf.empty() && buf.back() == '\n') {
      buf.pop_back();
      if (!buf.empty() && buf.back() == '\r') buf.pop_back();
    }
    // Takes in whatever is left in the buffer; the end-of-file byte added below stays outside the
    // checksum.
    Checksum(Pos());
    if (crcDigitsAt >= 0) {
      std::string digits;
      AppendPadded(digits, crc, 5);
      // Digits still in the buffer are patched in memory. Digits already flushed are patched in
      // the file by seeking back to them and then returning to the end.
      if (static_cast<uint64_t>(crcDigitsAt) >= base) {
        std::memcpy(&buf[static_cast<size_t>(static_cast<uint64_t>(crcDigitsAt) - base)], digits.data(), 5);
      } else if (file != nullptr) {
        long end = std::ftell(file);
        if (end < 0 || std::fseek(file, static_cast<long>(crcDigitsAt), SEEK_SET) != 0 ||
            std::fwrite(digits.data(), 1, 5, file) != 5 || std::fseek(file, end, SEEK_SET) != 0) {
          // A pipe cannot be repositioned: the header keeps its zeros.
        }
      }
      // headerCrc is reported even when the file could not be patched.
      stats.headerCrc = crc;
    }
    if (opt.finalEof) buf.push_back('\x1A');
    // The byte count includes the end-of-file byte.
    stats.bytes = Pos();
    if (file != nullptr && !buf.empty()) {
      if (std::fwrite(buf.data(), 1, buf.size(), file) != buf.size()) writeOk = false;
      base += buf.size();
      buf.clear();
    }
  }
};

}  // namespace

const char* NlKindName(uint8_t kind) {
  // Unknown kinds give an empty string.
  switch (kind) {
    case NlKind::kNode:
      return "Node";
    case NlKind::kZone:
      return "Zone";
    case NlKind::kRegion:
      return "Region";
    case NlKind::kHost:
      return "Host";
    case NlKind::kHub:
      return "Hub";
    case NlKind::kPvt:
      return "Pvt";
    case NlKind::kHold:
      return "Hold";
    case NlKind::kDown:
      return "Down";
    case NlKind::kPoint:
      return "Point";
    case NlKind::kBoss:
      return "Boss";
    default:
      return "";
  }
}

NodelistGenStats GenerateNodelist(const NodelistGenOptions& options, std::string& text,
                                  std::vector<ExpectedEntry>* expected) {
  if (expected) expected->clear();
  // Without a file, MaybeFlush never writes, so the whole list ends up in text, and Run always
  // finds the checksum digits still in the buffer.
  Generator g(options, text, nullptr, expected);
  g.Run();
  return g.stats;
}

bool GenerateNodelistFile(const NodelistGenOptions& options, std::FILE* file, NodelistGenStats& stats,
                          std::vector<ExpectedEntry>* expected) {
  if (expected) expected->clear();
  std::string buffer;
  // The buffer is reserved with room past kFlushSize because it is flushed only before a line is
  // appended.
  buffer.reserve(kFlushSize + 4096);
  Generator g(options, buffer, file, expected);
  g.Run();
  stats = g.stats;
  // Returns false when any write failed or the final flush fails; a failed repositioning for the
  // checksum is not counted.
  return g.writeOk && std::fflush(file) == 0;
}

std::string ExpectedNodeLine(const ExpectedEntry& e) {
  // Formats an entry as "node Z:N/F.P boss N/F kind K ref XXh D".
  std::string s = "node ";
  AppendUint(s, e.zone);
  s += ':';
  AppendUint(s, e.net);
  s += '/';
  AppendUint(s, e.node);
  s += '.';
  AppendUint(s, e.point);
  s += " boss ";
  AppendUint(s, e.bossNet);
  s += '/';
  AppendUint(s, e.bossNode);
  s += " kind ";
  s += NlKindName(e.kind);
  // The source tag of the numbered nodelist is 00h; an offset beyond 16 MiB runs into the tag byte.
  static const char kHex[] = "0123456789ABCDEF";
  // The top byte of the offset is shown as two hex digits before "h" and the low 24 bits in
  // decimal, so offset 0x01000005 gives "ref 01h 5".
  s += " ref ";
  s += kHex[(e.offset >> 28) & 15];
  s += kHex[(e.offset >> 24) & 15];
  s += "h ";
  AppendUint(s, e.offset & 0xFFFFFFu);
  return s;
}
