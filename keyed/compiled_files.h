// The compiled nodelist file set: the files a compilation writes for the rest of the mail system and the
// sources their entries point back into, with the record sizes, key lengths and duplicate rules used
// wherever they are created or opened. Every file lies in the nodelist directory.
#pragma once

#include <cstdint>

// A compilation writes each file it makes under its staged name first; the finished set takes the files'
// own names only when it is complete (compiled_set.h), so that readers and a later run never meet a
// half-written set. While the set is put in place, each old file keeps a second name (aside), so that a
// failure can put the old set back.
struct CompiledFile {
  const char* name;     // as the program spells it when it creates the file
  const char* staged;   // the name it is written under until the set is complete
  const char* aside;    // the old file's second name while the set is put in place
  uint16_t recordSize;  // data files: bytes per record; 0 for an index or a text list
  uint8_t keyLength;    // index files: key length; 0 otherwise
  bool duplicates;      // index files: whether equal keys may be stored
};

constexpr CompiledFile kNodeIndexFile{"NodeList.Mgx", "NodeList.New", "NodeList.Old", 0, 14, false};
constexpr CompiledFile kUserIndexFile{"UserList.Mgx", "UserList.New", "UserList.Old", 0, 24, true};
constexpr CompiledFile kDialDataFile{"PHONE.MGA", "PHONE.NWA", "PHONE.OLA", 49, 0, false};
constexpr CompiledFile kDialIndexFile{"PHONE.MGX", "PHONE.NWX", "PHONE.OLX", 0, 20, false};
constexpr CompiledFile kInternalDatabaseFile{"mgnode.mga", "mgnode.new", "mgnode.old", 178, 0, false};
// The incorporated lists: the indexes hold byte positions into them, so a new list is staged and put in
// place with the indexes built from it.
constexpr CompiledFile kPrivateListFile{"MGNET.PVT", "MGNET.NEW", "MGNET.OLD", 0, 0, false};
constexpr CompiledFile kPointListFile{"MGPOINT.PVT", "MGPOINT.NEW", "MGPOINT.OLD", 0, 0, false};
constexpr CompiledFile kPcpListFile{"Pcp.MGa", "Pcp.New", "Pcp.Old", 143, 0, false};
