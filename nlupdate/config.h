// The configuration file nlupdate.conf: the networks whose lists nlupdate keeps current, and the
// settings that hold for all of them.
//
//   # nlupdate.conf: '#' or ';' begins a comment line
//   inbound = /srv/fido/inbound        where new lists, nodediffs and archives arrive
//   keep = 2                           lists kept in each network's directory
//   log = /var/log/fido/nlupdate.log
//   limit = 64M                        largest unpacked archive (bytes, or with K or M)
//   unpack ARC = nomarch -p %f         an outside unpacker for one extension letter or archiver
//
//   [network fidonet]
//   list = NODELIST.###                ### the three-digit day number, ## its last two digits
//   diff = NODEDIFF.###                (none: a list without nodediffs, e.g. a daily list)
//   dir = nodelist                     where the network's lists live (relative: from the system directory)
//   crc = check                        check: refuse a list whose CRC does not hold; warn: log it, keep the list
//
// Names and values are separated by '='; blanks around both are dropped. Setting names, "network" and
// the crc words are taken in any case; patterns match file names in any case.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nlupdate/unpack.h"

namespace nlupdate {

// The configuration file's name, looked for beside Mg.Sys.
constexpr const char* kConfigName = "nlupdate.conf";
// Largest configuration file read.
constexpr size_t kMaxConfigBytes = 1u << 20;

struct Network {
  std::string name;
  std::string listPattern = "NODELIST.###";
  std::string diffPattern = "NODEDIFF.###";  // empty: the network publishes no nodediffs
  std::string dir;                           // empty: the nodelist directory
  bool crcWarn = false;
};

struct Config {
  std::optional<std::string> inbound;
  std::optional<int> keep;
  std::optional<std::string> log;
  std::optional<size_t> limit;
  std::map<char, UnpackCommand> commands;  // by extension letter
  std::vector<Network> networks;           // empty: the one default network
};

// The network nlupdate keeps without a configuration file (or one naming no network): FidoNet's names
// in the nodelist directory.
Network DefaultNetwork();

// Parses the file's text; false with the reason ("line 7: ...") when a line is not understood.
bool ParseConfig(std::string_view text, Config* config, std::string* error);

// The program letter of an unpack key: a letter itself, or an archiver's name (ARC A, ARJ J, ZIP Z,
// LHA and LZH L, RAR R, PAK P, SQZ Q, HA H); 0 when the key is neither.
char UnpackKeyLetter(const std::string& key);

// A name pattern: "###" stands for the three digits of a day number (001 to 366), "##" for its last
// two; every other character stands for itself, in any case. A pattern holds exactly one of them.
bool ValidPattern(std::string_view pattern);

}  // namespace nlupdate
