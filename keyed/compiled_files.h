// The compiled nodelist file set: the files a compilation writes for the rest of the mail system and the
// sources their entries point back into, with the record sizes, key lengths and duplicate rules used
// wherever they are created or opened. Every file lies in the nodelist directory.
#pragma once

#include <cstdint>

// A compilation writes each file under its staged name first; the finished set takes the files' own
// names only when it is complete, so that readers and a later run never meet a half-written set.
struct CompiledFile {
  const char* name;     // as the program spells it when it creates the file
  const char* staged;   // the name it is written under until the set is complete (nullptr: a source)
  uint16_t recordSize;  // data files: bytes per record; 0 for an index or a text source
  uint8_t keyLength;    // index files: key length; 0 otherwise
  bool duplicates;      // index files: whether equal keys may be stored
};

constexpr CompiledFile kNodeIndexFile{"NodeList.Mgx", "NodeList.New", 0, 14, false};
constexpr CompiledFile kUserIndexFile{"UserList.Mgx", "UserList.New", 0, 24, true};
constexpr CompiledFile kDialDataFile{"PHONE.MGA", "PHONE.NWA", 49, 0, false};
constexpr CompiledFile kDialIndexFile{"PHONE.MGX", "PHONE.NWX", 0, 20, false};
constexpr CompiledFile kInternalDatabaseFile{"mgnode.mga", "mgnode.new", 178, 0, false};
constexpr CompiledFile kPrivateListFile{"MGNET.PVT", nullptr, 0, 0, false};
constexpr CompiledFile kPointListFile{"MGPOINT.PVT", nullptr, 0, 0, false};
constexpr CompiledFile kPcpListFile{"Pcp.MGa", "Pcp.New", 143, 0, false};
