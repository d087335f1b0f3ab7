// The keyed database engine: fixed-record data files, B-tree index files sharing one five-slot page stack,
// the fatal error report, and the database stamp. The engine never hands an I/O error back: it writes
// TACCESS.ERR and ends the run (DatabaseFatal). Not-found and cannot-open are answered through DbOk.
//
// This header is the engine's whole interface for the rest of NODECOMP:
//   data_file.h   DataFile, DbOk, DbError, the record operations
//   index_file.h  IndexFile, PageStackReset, create/open/close/flush, KeyCompare
//   btree.h       KeyFind, KeySearch, KeyNext, KeyAdd, KeyDelete
//   db_fatal.h    DbErrorText, ErrorFileWrite, DatabaseFatal and the error codes
//   stamp.h       the database stamp, StampRead, StampWrite, DatabaseOpen
#pragma once

#include "keyed/btree.h"
#include "keyed/data_file.h"
#include "keyed/db_fatal.h"
#include "keyed/index_file.h"
#include "keyed/stamp.h"

// The engine's start (at program start-up): DbOk true, DbError 0, the page stack empty. Ends the run
// through the fatal report when the host cannot give the memory the page stack and the work buffer need.
void EngineInit();

// The engine as at program start: an empty page stack, DbOk true, DbError 0, DatabaseOpen off. For tests.
void ResetEngineState();
