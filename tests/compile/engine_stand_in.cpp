// Until the keyed engine is part of the build, the compile tests link these few pieces of its interface:
// the shared stamp fields, a stamp read of the extension and zones alone, and an index build that only
// writes out and removes the temporary key files. Removed when the engine arrives.
#include <array>
#include <cstdint>

#include "dos/file.h"
#include "frame/system_file.h"
#include "index/index_build.h"
#include "index/key_files.h"
#include "index/sort.h"
#include "keyed/engine.h"

bool DatabaseOpen = false;
CountedString SourceExtension(3);
uint8_t SwePulse = 0;
uint16_t ModemValue = 0;
uint16_t MaxZone = 0;
std::array<uint8_t, 32> ZoneSet{};

void PageStackReset() {}

void StampRead(CountedString& extension) {
  extension.Clear();
  CountedString path(SystemConfig.NodelistDir.view(), 66);
  path += "Nodelist.Mgx";
  char name[256];
  MakeAsciiz(path, name);
  const int h = FileOpen(name, kOpenReadDenyWrite);
  if (h < 0) return;
  uint8_t ext[4] = {};
  if (FileSeek(h, 256, 0) == 256 && FileRead(h, ext, 4) == 4)
    extension.Assign(std::string_view(reinterpret_cast<const char*>(ext + 1), ext[0] > 3 ? 3 : ext[0]));
  uint8_t zones[34] = {};
  if (FileSeek(h, 272, 0) == 272 && FileRead(h, zones, 34) == 34) {
    MaxZone = static_cast<uint16_t>(zones[0] | (zones[1] << 8));
    for (int i = 0; i < 32; ++i) ZoneSet[static_cast<size_t>(i)] = zones[2 + i];
  }
  FileClose(h);
}

void BuildIndexes() {
  FlushNodeKeys();
  FlushUserKeys();
  DiscardNodeKeys();
  DiscardUserKeys();
  SortResult = 0;
}
