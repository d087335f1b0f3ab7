#include "keyed/engine.h"

#include "dos/host.h"

namespace {
// The engine's own memory (page slots, use order, work buffer) plus a margin for its callers.
constexpr uint32_t kEngineMemoryNeeded = 14430;
}  // namespace

void EngineInit() {
  DbOk = true;
  DbError = 0;
  if (CurrentHost().MemoryAvailable() < kEngineMemoryNeeded) {
    DatabaseFatal(DbErr::kNoMemory, CountedString(), 0);
  }
  PageStackReset();
}

void ResetEngineState() {
  PageStackReset();
  DbOk = true;
  DbError = 0;
  DatabaseOpen = false;
}
