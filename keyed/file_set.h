// The compiled nodelist file set, opened and closed as one unit: the internal database, the node and user
// indexes, the dial table and the nodelist sources the index entries point back into. The node lookup and
// the internal database rebuild use the handles held here while the set is open.
//
// Members (all in the nodelist directory):
//   member               file                        opened as                       open flag
//   internal database    mgnode.mga                  DataFile, 178-byte records      InternalDbOpen
//   nodelist source      "Nodelist." + extension     plain handle, read, deny write  NodelistSourceOpen
//   dial table records   PHONE.MGA                   DataFile, 49-byte records       (always open)
//   dial table index     PHONE.MGX                   IndexFile, key 20, no dups      (always open)
//   node index           NODELIST.MGX                IndexFile, key 14, no dups      (always open)
//   user index           USERLIST.MGX                IndexFile, key 24, dups         UserIndexOpen
//   private nodelist     MGNET.PVT                   plain handle, read, deny write  PrivateListOpen
//   point list           MGPOINT.PVT                 plain handle, read, deny write  PointListOpen
//
// A compilation writes the compiled files under their staged names and rebuilds the internal database on
// those (FileSetNames::Staged); readers of a finished set use the names in place. The numbered nodelist
// is always read in place; the private nodelist and the point list under their staged names when this
// run incorporated them.
#pragma once

#include <cstdint>

#include "keyed/compiled_files.h"
#include "keyed/data_file.h"
#include "keyed/index_file.h"
#include "keyed/stamp.h"
#include "text/counted_string.h"

enum class FileSetNames { InPlace, Staged };

struct FileSetMembers {
  DataFile InternalDb;
  bool InternalDbOpen = false;
  int NodelistSource = -1;
  bool NodelistSourceOpen = false;
  DataFile DialData;
  IndexFile DialIndex;
  IndexFile NodeIndex;
  IndexFile UserIndex;
  bool UserIndexOpen = false;
  int PrivateList = -1;
  bool PrivateListOpen = false;
  int PointList = -1;
  bool PointListOpen = false;
  // The stamp of the node index, read by FileSetOpen and written again by FileSetClose; the node lookup
  // takes the compiled zones from it.
  DatabaseStamp Stamp;
};

// The handles of the set; valid between FileSetOpen and FileSetClose.
extern FileSetMembers FileSet;

// Chooses the names the set's compiled files are opened under, for every later FileSetOpen and
// FileSetMemberPath. The choice holds until changed; InPlace at the start.
void FileSetChooseNames(FileSetNames names);
FileSetNames FileSetChosenNames();
// The nodelist directory followed by the file's name under the chosen names: under staged names the
// staged name, except for the dial table, the PCP list and the incorporated lists, which the set only
// reads: their staged files when they exist, else those in place.
CountedString FileSetMemberPath(const CompiledFile& file);

// Opens the set and turns DatabaseOpen on. When a required member cannot be opened it shows a line break,
// the message ("Can't open the nodelist index.", "Can't open the compiled nodelist.", "Can't open phone
// index.", "Can't open the userlist index.") and " Program aborted", and ends the run with exit code 1.
// A stamp of another version (with a source extension) or a nodelist source that cannot be opened end the
// run through the engine's fatal report.
void FileSetOpen();
// Closes what FileSetOpen opened (the dial table without writing to it) and rewrites the stamp of the
// node index. Only while DatabaseOpen is on; once after each FileSetOpen.
void FileSetClose();
