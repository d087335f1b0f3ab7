// The compiled nodelist file set: the files a compilation writes for the rest of the mail system and the
// sources their entries point back into, with the record sizes, key lengths and duplicate rules used
// wherever they are created or opened. Every file lies in the nodelist directory.
#pragma once

#include <cstdint>

struct CompiledFile {
  const char* name;     // as the program spells it when it creates the file
  uint16_t recordSize;  // data files: bytes per record; 0 for an index or a text source
  uint8_t keyLength;    // index files: key length; 0 otherwise
  bool duplicates;      // index files: whether equal keys may be stored
};

constexpr CompiledFile kNodeIndexFile{"NodeList.Mgx", 0, 14, false};
constexpr CompiledFile kUserIndexFile{"UserList.Mgx", 0, 24, true};
constexpr CompiledFile kDialDataFile{"PHONE.MGA", 49, 0, false};
constexpr CompiledFile kDialIndexFile{"PHONE.MGX", 0, 20, false};
constexpr CompiledFile kInternalDatabaseFile{"mgnode.mga", 178, 0, false};
constexpr CompiledFile kPrivateListFile{"MGNET.PVT", 0, 0, false};
constexpr CompiledFile kPointListFile{"MGPOINT.PVT", 0, 0, false};
constexpr CompiledFile kPcpListFile{"Pcp.MGa", 143, 0, false};
