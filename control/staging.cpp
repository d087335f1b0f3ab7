#include "control/staging.h"

#include "dos/file.h"
#include "frame/system_file.h"

CountedString NodelistPath(const char* name) {
  CountedString path(SystemConfig.NodelistDir.view(), kPathCapacity);
  path += name;
  return path;
}

CountedString StagedPath(const CompiledFile& file) { return NodelistPath(file.staged); }

bool PutInPlace(const CompiledFile& file) {
  char from[256], to[256];
  MakeAsciiz(StagedPath(file), from);
  MakeAsciiz(NodelistPath(file.name), to);
  return FileRename(from, to) != -1;
}

void DiscardStaged(const CompiledFile& file) {
  char path[256];
  MakeAsciiz(StagedPath(file), path);
  FileDelete(path);
}
