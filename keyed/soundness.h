// The soundness check of the compiled files: whether every member of the set in the nodelist directory
// is whole, so that a run may take the set as current and a reader may answer from it.
//
// Each file is read once from its start to its end in large blocks (no seek from page to page), keeping a
// few bytes per page (its links and its first and last keys; all keys only of inner pages), and then:
//  - an index (NODELIST.MGX, USERLIST.MGX, PHONE.MGX): the size a whole number of pages and the header's
//    page size its own; the tree walked whole from the root: every link inside the file, every page
//    reached once, the root with 1..32 items and every other page with 16..32, every key no longer than
//    the key length, all leaves at one depth, a leaf without children and an inner page with a child
//    before, between and after its items, and the entries in key order (as byte strings: ascending, or
//    not descending in an index with duplicates, whose order among equal keys is not a total one); the
//    pages outside the tree all on the free chain, which stays inside the file, meets no page twice and
//    holds as many pages as the header counts;
//  - a data file (PHONE.MGA, mgnode.mga): the size a whole number of records and the header's record
//    size its own; the free chain inside the file without a loop (in PHONE.MGA, written by the compiler
//    alone, also as long as the header counts); every entry of PHONE.MGX leads to a record of PHONE.MGA
//    that is not on its free chain;
//  - the PCP list Pcp.MGa (records without a header): a whole number of records, none with area code 0.
// A missing member is no damage: the callers have their own rules for what may be missing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "keyed/compiled_files.h"
#include "text/counted_string.h"

enum class MemberState { kSound, kMissing, kUnreadable, kDamaged };

struct MemberCheck {
  MemberState state = MemberState::kSound;
  // kUnreadable: the system's error in words; kDamaged: what is wrong and where ("page 7 holds 200 items").
  std::string why;
  bool damaged() const { return state == MemberState::kDamaged; }
};

// The records of a data file that entries of an index may lead to: 1 .. slots-1, none on the free chain.
struct RecordRange {
  int32_t slots = 0;
  std::vector<bool> free;  // by record number
  bool Holds(int32_t record) const {
    return record >= 1 && record < slots && !free[static_cast<size_t>(record)];
  }
};

// One index file at path (an ASCIIZ name for the DOS layer). records, when given, is the data file its
// entries lead to.
MemberCheck CheckIndexFile(const char* path, int keyLength, bool duplicates, const RecordRange* records = nullptr);
// One data file with the keyed engine's header; fills records when given. A strict
// free count: the header's count of free records must be the chain's length.
MemberCheck CheckDataFile(const char* path, uint16_t recordSize, bool strictFreeCount, RecordRange* records = nullptr);
// The PCP list.
MemberCheck CheckPcpList(const char* path);

// A member of the set in place in the nodelist directory (PHONE.MGX together with PHONE.MGA).
MemberCheck CheckCompiledMember(const CompiledFile& file);

struct SetCheck {
  const CompiledFile* member = nullptr;  // the first member that failed; nullptr: every member passed
  MemberCheck result;
  bool sound() const { return member == nullptr; }
  bool damaged() const { return member != nullptr && result.damaged(); }
  // "NodeList.Mgx: damaged (page 7 holds 200 items)" or "...: cannot be read (Access Denied)".
  std::string Text() const;
};

// The members a check takes: every one, or all but the internal database (which a run checks on its own,
// first) or the PCP list (which only the mail system's dialler reads, and which a compilation makes again
// only from a "Pcp.Dat").
struct SetScope {
  bool internalDatabase = true;
  bool pcpList = true;
  // Members taken as whole without being read (their MemberBit of set_verdict.h): those the verdict kept
  // with the set still vouches for.
  uint8_t takenAsWhole = 0;
};

// The members of the set in place, in the order node index, user index, dial table (records, then
// index), PCP list, internal database. The first damaged member is named; when none is damaged, the first
// that cannot be read.
SetCheck CheckCompiledSet(SetScope scope = SetScope{});
