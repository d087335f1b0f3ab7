// Bringing the nodelist up to date: finds the newest NODELIST.nnn in the nodelist directory and the
// newer complete lists and nodediffs in the inbound directory (packed or not), unpacks them, applies the
// nodediffs in the order of their days, checks each new list's CRC and puts only a list that checks in
// place as NODELIST.nnn. Every file of the two directories is reached through the DOS file layer.
//
// Order of work:
//   1. The current list: the newest NODELIST.nnn of the nodelist directory (see list_names.h).
//   2. Every packed file of the inbound directory is unpacked (into memory, or by its configured
//      command into a private directory), so that its day is known; a file that cannot be unpacked is
//      refused.
//   3. The newest complete list of the inbound directory (NODELIST.nnn there, NODELIST.Xnn), when it is
//      later than the current list, replaces it: the chain of nodediffs up to it is not needed.
//   4. Nodediffs later than the current list are applied one after the other, the earliest first; each
//      gives the list of its own day.
//   5. After an update the nodelist directory keeps the newest `keep` lists; with `clean` the inbound
//      files that were used are removed.
// The first refused file ends the work: what was put in place before it stays, the current list is
// never touched, and nothing half-written remains (a new list is written as "NLUPDATE.TMP" and renamed
// only when complete).
#pragma once

#include <map>
#include <string>

#include "nlupdate/report.h"
#include "nlupdate/unpack.h"

namespace nlupdate {

// The temporary name a new list is written under, in the nodelist directory.
constexpr const char* kTemporaryName = "NLUPDATE.TMP";
// Largest list or nodediff read.
constexpr size_t kMaxTextBytes = 64u * 1024u * 1024u;

struct UpdateOptions {
  std::string nodelistDir;                 // ends in a separator (or is empty: the current directory)
  std::string inboundDir;                  // the same form
  std::map<char, UnpackCommand> commands;  // by the packed extension's letter
  int keep = 2;
  bool clean = false;
  bool dryRun = false;
  int unpackTimeoutSeconds = 300;
};

enum UpdateExit {
  kExitDone = 0,     // brought up to date, or nothing to do
  kExitRefused = 1,  // a nodediff, list or archive refused, or a new list could not be written
  kExitMissing = 2,  // a directory or the nodelist missing
};

struct UpdateResult {
  int exitCode = kExitDone;
  bool updated = false;     // a new list was put in place (or would be, in a dry run)
  std::string currentList;  // the name of the newest list afterwards, e.g. "NODELIST.003"
};

UpdateResult UpdateNodelist(const UpdateOptions& options, Reporter& report);

// Adds "/" to a directory text that is not empty and does not end in "/" or "\".
std::string WithSeparator(std::string dir);

}  // namespace nlupdate
