// The verdict kept with the compiled set: which members were last found whole, and what each file was
// then (its FileIdentity). A reader that finds a member still the same file, unchanged since, takes the
// verdict instead of reading the whole member again; any other member it checks in full (soundness.h).
//
// Only NODECOMP writes the verdict, at the end of a run that ended normally:
//  - a member it put in place in this run counts as whole (it wrote the file itself and made it durable);
//  - a member it did not write counts as whole when the run's own soundness check found it so and the
//    file is still the same, unchanged, as before and after that check.
// Every other member is left out. The verdict is a help, never a condition: a missing, damaged or stale
// verdict only means that the reader checks in full. A write, rename or link of a member changes the
// file's change time, which no program can set back, so a member changed after the verdict never matches
// it.
//
// MGCHECK.DAT in the nodelist directory (written as MGCHECK.NEW, then renamed), numbers little-endian:
//   0    4  "MGCV"
//   4    4  1 (the form of this file)
//   8   56  per member, in the order node index, user index, dial table records, dial table index,
//           PCP list, internal database (bit i of MemberBit is entry i):
//            0  1  1: the member was found whole and is this file; 0: no verdict on it
//            1  7  0
//            8  8  device        16  8  inode          24  8  size
//           32  8  time of the last write, seconds      40  4  and nanoseconds
//           44  8  time of the last change, seconds     52  4  and nanoseconds
//   344  4  check: FNV-1a of bytes 0 to 343
#pragma once

#include <array>
#include <cstdint>

#include "dos/host.h"
#include "keyed/compiled_files.h"

constexpr const char* kVerdictName = "MGCHECK.DAT";
constexpr const char* kVerdictWorkName = "MGCHECK.NEW";
constexpr int kVerdictSize = 348;

// The members a verdict speaks of.
constexpr int kVerdictMemberCount = 6;
// The bit of a member in the masks below (0 for a file that is no member).
uint8_t MemberBit(const CompiledFile& file);

// One identity per member; `known` false where there is none (no file, or the host cannot tell).
struct SetIdentities {
  std::array<bool, kVerdictMemberCount> known{};
  std::array<FileIdentity, kVerdictMemberCount> identity{};
  // Whether member i is known here and in `other` and the same file, unchanged.
  bool Same(const SetIdentities& other, int i) const {
    return known[static_cast<size_t>(i)] && other.known[static_cast<size_t>(i)] &&
           identity[static_cast<size_t>(i)] == other.identity[static_cast<size_t>(i)];
  }
};

// The identities of the members in the nodelist directory now, each opened through the file layer for
// reading without a lock (under the companion tools' host: the very files they read).
SetIdentities IdentifyCompiledSet();

// The verdict's bytes and back; decoding anything but a whole, valid verdict knows no member.
std::array<uint8_t, kVerdictSize> EncodeVerdict(const SetIdentities& whole);
SetIdentities DecodeVerdict(const uint8_t* bytes, size_t count);
// The verdict in the nodelist directory (none known when it is missing or not whole).
SetIdentities ReadVerdict();
// Writes the verdict, or removes it when no member is known. Reports nothing: a verdict that cannot be
// written only costs the readers a full check (what an older one says stays true of the files it names).
void WriteVerdict(const SetIdentities& whole);

// The members a reader may take as whole without reading them: those whose file is the one the verdict
// names, unchanged (the dial table's index only together with its records, which its check reads too).
uint8_t MembersStillWhole(const SetIdentities& verdict, const SetIdentities& now);

// NODECOMP's side, for one run at a time:
// The run starts: nothing found whole, nothing put in place yet.
void VerdictRunBegins();
// The run's soundness check found the members of `checked` (bits as above) whole; each counts when its
// file was the same, unchanged, before and after the check.
void NoteMembersFoundWhole(uint8_t checked, const SetIdentities& before, const SetIdentities& after);
// The run put this member in place (the commit of the set is done).
void NoteMemberPutInPlace(const CompiledFile& file);
// The run ended normally: writes the verdict of what it found whole and put in place, keeping what the
// verdict on disk says of members it did neither to that are still the same files.
void RecordVerdictOfRun();
