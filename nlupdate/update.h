// Bringing the lists of every network up to date: for each network (its name patterns, its directory),
// finds the newest list in its directory and the newer complete lists and nodediffs in the inbound
// directory (plain, packed under a letter name, or inside any archive the library reads), applies the
// nodediffs in the order of their days, checks each new list's CRC and puts only a list that checks (or,
// with crc = warn, every list) in place under the network's list name.
//
// Order of work, for each network:
//   1. The current list: the newest list of the network's directory (see list_names.h).
//   2. Every inbound file whose name is one of a network's names is taken as it is; one under a packed
//      letter name is unpacked (by the library, or by its configured command in a private directory);
//      any other inbound file the library opens is looked into, and its members whose names are a
//      network's names are taken. A file under a packed name that cannot be unpacked is refused.
//   3. The newest complete list, when it is later than the current list, replaces it: the chain of
//      nodediffs up to it is not needed.
//   4. Nodediffs later than the current list are applied one after the other, the earliest first; each
//      gives the list of its own day. A nodediff that starts from a later list than the current one
//      shows a missing day: the network stays at the newest list reached, and the day is named.
//   5. With `clean` the inbound files that were used are removed. The newest `keep` lists stay in each
//      network's directory: RemoveOldLists, called once the compilation that follows has committed.
// A network's first refused file ends its work (the other networks go on): what was put in place before
// it stays, the current list is never touched, and nothing half-written remains (a new list is written
// under a temporary name of this run and renamed only when complete). The caller holds the lock of every
// network's directory (see FileLock): temporary files a broken run left are removed.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "nlupdate/config.h"
#include "nlupdate/report.h"
#include "nlupdate/unpack.h"

namespace nlupdate {

// The temporary name a new list is written under, in the network's directory: "NL" and six digits of
// the process id, so that no two runs share one.
std::string TemporaryName(long processId);
// Largest list or nodediff read.
constexpr size_t kMaxTextBytes = 64u * 1024u * 1024u;

struct UpdateOptions {
  std::string nodelistDir;                 // ends in a separator (or is empty: the current directory)
  std::string inboundDir;                  // the same form
  std::vector<Network> networks;           // each with its directory in that form; empty: the default
                                           // network in nodelistDir
  std::map<char, UnpackCommand> commands;  // by the packed extension's letter
  int keep = 2;
  bool clean = false;
  bool dryRun = false;
  bool keepOldLists = false;  // the old lists are removed later, by RemoveOldLists
  int unpackTimeoutSeconds = 300;
  size_t limit = kMaxUnpackedBytes;  // largest unpacked archive
};

enum UpdateExit {
  kExitDone = 0,     // brought up to date, or nothing to do
  kExitRefused = 1,  // a nodediff, list or archive refused, a day missing, or a new list not written
  kExitMissing = 2,  // a directory or the nodelist missing
};

struct NetworkResult {
  Network network;
  int exitCode = kExitDone;
  bool updated = false;              // a new list was put in place (or would be, in a dry run)
  std::string currentList;           // the name of the newest list afterwards, e.g. "NODELIST.003"
  std::vector<std::string> written;  // the lists this run put in place
};

struct UpdateResult {
  int exitCode = kExitDone;  // the most serious of the networks' codes
  bool updated = false;      // any network's list
  std::string currentList;   // the first network's newest list
  std::vector<NetworkResult> networks;
};

UpdateResult UpdateNodelist(const UpdateOptions& options, Reporter& report);

// Removes the lists beyond the newest `keep` of each network that was updated (never one this run put
// in place).
void RemoveOldLists(const UpdateOptions& options, const UpdateResult& result, Reporter& report);

// Adds "/" to a directory text that is not empty and does not end in "/" or "\".
std::string WithSeparator(std::string dir);

}  // namespace nlupdate
