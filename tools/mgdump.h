// mgdump: prints an index file of the nodelist compiler for sysops and tests.
//
//   mgdump [--lines] [--dir DIR] INDEXFILE
//
// The kind of index follows from the page size in its header: 741 bytes (key length 14) is the node index
// NODELIST.MGX, 1061 (24) the user index USERLIST.MGX, 933 (20) the dial table index PHONE.MGX; any other
// valid page size gets a plain dump of the key bytes. Output, one record per line, fields separated by
// single blanks:
//
//   file PATH
//   index node|user|phone|generic keylength L duplicates yes|no
//   header firstfree F freecount C root R recordsize P slots N
//   stamp none
//   stamp extension "EXT" version MAJOR.MINOR swepulse S modem M maxzone Z zones Z1,Z2,...|-
//   node ZONE:NET/NODE.POINT boss NET/NODE kind KIND ref TTh OFFSET [| LINE]
//   user "NAME PART" ZONE:NET/NODE.POINT kind KIND ref TTh OFFSET [| LINE]
//   phone "PREFIX" ref RECORD [| text "DIALTEXT" cost COST|none speed SPEED]
//   key HEXBYTES ref REFERENCE
//   entries COUNT
//
// KIND is the entry kind's name (Node, Zone, Region, Host, Hub, Pvt, Hold, Down, Point, Boss) or its code.
// TTh is the reference's top byte, the source tag: 00h the numbered nodelist, 10h the private nodelist
// MGNET.PVT, 20h the point list MGPOINT.PVT (OFFSET: the byte after the entry's number and its
// separator), 01h a record of the internal database (OFFSET: the record number). A node key whose last
// byte is not 255 gets " end B"; a key of unexpected length is shown as "raw HEXBYTES ref TTh OFFSET".
// Texts in quotes and the LINE of --lines show bytes below 32, 127 and above, the backslash (and in quotes
// the double quote) as \xNN.
//
// With --lines every nodelist reference is followed by " | " and the text of the line it points into, read
// from the sources in the nodelist directory (--dir, else the index file's directory): "NODELIST.<ext>"
// with the extension of the node index's stamp (for the user index, the stamp of NODELIST.MGX beside it),
// MGNET.PVT and MGPOINT.PVT, all found without regard to case. For the dial table index, every entry is
// followed by " | " and the record it names in PHONE.MGA (found the same way):
//   text "DIALTEXT" cost COST|none speed SPEED
// When a line or record cannot be shown the text after " | " is a note in parentheses.
//
// Every file is read from disk once, for reading only and without waiting for or taking a lock: the index
// (and the sources of --lines) are read whole, the header and the page tree are checked on that copy, and
// the keyed engine then walks the same copy (tools/readonly_host.h). mgdump needs no write permission and
// changes no file, byte or file time; it writes no TACCESS.ERR either.
//
// A data file of the set, the internal database mgnode.mga or the dial table PHONE.MGA (told by its name in
// any case, else by the record size 178 or 49 in its header), is shown as
//   file PATH
//   data internal|dial recordsize S
//   header firstfree F freecount C recordsize S slots N
//   record R ZONE:NET/NODE.POINT kind KIND sysop "SYSOP" phone "PHONE" source "TAG"     (internal)
//   record R text "DIALTEXT" cost COST|none speed SPEED                                 (dial)
//   records COUNT
// with every record that is not on the free chain.
//
// Before anything of the entries is shown the index passes the compiler's soundness check (keyed/soundness.h):
// a damaged index is refused with what is wrong and where.
//
// Exit codes: 0 dumped; 1 the file cannot be opened; 2 the file is no index file at all, or damaged;
// 64 bad arguments.
#pragma once

#include <ostream>
#include <string>
#include <vector>

struct MgDumpOptions {
  std::string indexPath;
  std::string sourceDir;  // empty: the directory of the index file
  bool lines = false;
};

// Dumps one index file; messages go to err as "mgdump: FILE: problem". Returns the exit code.
int MgDump(const MgDumpOptions& options, std::ostream& out, std::ostream& err);

// The command line (arguments after the program name). Returns the exit code.
int MgDumpMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
