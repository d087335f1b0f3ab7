#include "keyed/engine.h"

void ResetEngineState() {
  PageStackReset();
  DbOk = true;
  DbError = 0;
  DatabaseOpen = false;
}
