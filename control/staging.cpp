/*
 * Builds a compiled file's staged path in the nodelist directory, then either renames the staged
 * file over its own name or deletes it.
 */
#include "control/staging.h"

#include "dos/file.h"
#include "frame/system_file.h"

CountedString StagedPath(const CompiledFile& file) { return InNodelistDir(file.staged); }

bool RenameStagedToOwnName(const CompiledFile& file) {
  char from[256], to[256];
  MakeAsciiz(StagedPath(file), from);
  MakeAsciiz(InNodelistDir(file.name), to);
  return FileRename(from, to) != -1;
}

void DiscardStaged(const CompiledFile& file) {
  char path[256];
  MakeAsciiz(StagedPath(file), path);
  // The result is ignored, so a staged file that was never created does not count as a failure.
  FileDelete(path);
}
