// The verdict kept with the compiled set: identities of the members last found whole.
#include "keyed/set_verdict.h"

#include <cstring>

#include "dos/file.h"
#include "frame/system_file.h"
#include "text/text_util.h"

namespace {

const CompiledFile* const kMembers[kVerdictMemberCount] = {&kNodeIndexFile, &kUserIndexFile, &kDialDataFile,
                                                           &kDialIndexFile, &kPcpListFile,   &kInternalDatabaseFile};

// Read access, others may read and write: the identity is taken without any lock.
constexpr uint8_t kReadDenyNone = 0x40;
// The verdict layout: a 4-byte tag, version 1 at offset 4, one 56-byte entry per member from
// offset 8, then a 32-bit FNV-1a check of every byte before it. With six members the check lies at
// 8 + 6 * 56 = 344.
constexpr int kEntrySize = 56;
constexpr int kEntriesAt = 8;
constexpr int kCheckAt = kEntriesAt + kVerdictMemberCount * kEntrySize;

// Members are matched by name, not by address, so any CompiledFile with a member's name maps to
// that member's bit. It returns -1 for a file outside the set.
int IndexOf(const CompiledFile& file) {
  for (int i = 0; i < kVerdictMemberCount; ++i)
    if (std::strcmp(kMembers[i]->name, file.name) == 0) return i;
  return -1;
}

uint8_t Bit(int i) { return static_cast<uint8_t>(1u << i); }

// The run's state: what it found whole (with the identity), what it put in place.
SetIdentities g_foundWhole;
uint8_t g_putInPlace = 0;

}  // namespace

uint8_t MemberBit(const CompiledFile& file) {
  const int i = IndexOf(file);
  return i < 0 ? 0 : Bit(i);
}

SetIdentities IdentifyCompiledSet() {
  SetIdentities now;
  for (int i = 0; i < kVerdictMemberCount; ++i) {
    char name[256];
    MakeAsciiz(InNodelistDir(kMembers[i]->name), name);
    const int handle = FileOpen(name, kReadDenyNone);
    // A member that cannot be opened, or whose identity cannot be taken, stays unknown.
    if (handle == kNoHandle) continue;
    now.known[static_cast<size_t>(i)] = FileIdentify(handle, &now.identity[static_cast<size_t>(i)]);
    FileClose(handle);
  }
  return now;
}

std::array<uint8_t, kVerdictSize> EncodeVerdict(const SetIdentities& whole) {
  // Unknown entries stay all zero, as do bytes 1..7 of each known entry. Equal identities
  // therefore always encode to equal bytes, which RecordVerdictOfRun relies on when it compares
  // encodings.
  std::array<uint8_t, kVerdictSize> bytes{};
  std::memcpy(bytes.data(), "MGCV", 4);
  PutLe32(bytes.data() + 4, 1);
  for (size_t i = 0; i < static_cast<size_t>(kVerdictMemberCount); ++i) {
    if (!whole.known[i]) continue;
    uint8_t* e = bytes.data() + kEntriesAt + i * kEntrySize;
    const FileIdentity& id = whole.identity[i];
    e[0] = 1;
    PutLe64(e + 8, id.device);
    PutLe64(e + 16, id.inode);
    PutLe64(e + 24, static_cast<uint64_t>(id.size));
    PutLe64(e + 32, static_cast<uint64_t>(id.modifiedSeconds));
    PutLe32(e + 40, static_cast<uint32_t>(id.modifiedNanoseconds));
    PutLe64(e + 44, static_cast<uint64_t>(id.changedSeconds));
    PutLe32(e + 52, static_cast<uint32_t>(id.changedNanoseconds));
  }
  PutLe32(bytes.data() + kCheckAt, Fnv1a(bytes.data(), kCheckAt));
  return bytes;
}

SetIdentities DecodeVerdict(const uint8_t* bytes, size_t count) {
  SetIdentities whole;
  // Any wrong size, tag, version or check yields an empty set of identities, the same result as
  // having no verdict at all.
  if (count != static_cast<size_t>(kVerdictSize) || std::memcmp(bytes, "MGCV", 4) != 0 || GetLe32(bytes + 4) != 1 ||
      GetLe32(bytes + kCheckAt) != Fnv1a(bytes, kCheckAt))
    return whole;
  for (size_t i = 0; i < static_cast<size_t>(kVerdictMemberCount); ++i) {
    const uint8_t* e = bytes + kEntriesAt + i * kEntrySize;
    if (e[0] != 1) continue;
    FileIdentity& id = whole.identity[i];
    id.device = GetLe64(e + 8);
    id.inode = GetLe64(e + 16);
    id.size = static_cast<int64_t>(GetLe64(e + 24));
    id.modifiedSeconds = static_cast<int64_t>(GetLe64(e + 32));
    id.modifiedNanoseconds = GetLe32(e + 40);
    id.changedSeconds = static_cast<int64_t>(GetLe64(e + 44));
    id.changedNanoseconds = GetLe32(e + 52);
    whole.known[i] = true;
  }
  return whole;
}

SetIdentities ReadVerdict() {
  char name[256];
  MakeAsciiz(InNodelistDir(kVerdictName), name);
  const int handle = FileOpen(name, kReadDenyNone);
  if (handle == kNoHandle) return {};
  // One byte more than a verdict is read. A longer file then gives a count other than
  // kVerdictSize, and it is rejected.
  uint8_t bytes[kVerdictSize + 1];
  const int32_t got = FileRead(handle, bytes, sizeof bytes);
  FileClose(handle);
  return got < 0 ? SetIdentities{} : DecodeVerdict(bytes, static_cast<size_t>(got));
}

void WriteVerdict(const SetIdentities& whole) {
  char path[256];
  MakeAsciiz(InNodelistDir(kVerdictName), path);
  bool any = false;
  for (bool known : whole.known) any = any || known;
  // With no member known, no verdict file is kept at all.
  if (!any) {
    if (FileExists(InNodelistDir(kVerdictName))) FileDelete(path);
    return;
  }
  const std::array<uint8_t, kVerdictSize> bytes = EncodeVerdict(whole);
  char work[256];
  MakeAsciiz(InNodelistDir(kVerdictWorkName), work);
  const int handle = FileCreate(work, 0);
  if (handle == kNoHandle) return;
  const bool written = FileWrite(handle, bytes.data(), kVerdictSize) == kVerdictSize;
  // The verdict is written under the work name and renamed over the old one, so readers see either
  // the old or the new verdict whole. On any failure the work file is deleted and the old verdict
  // stays.
  if (FileClose(handle) == -1 || !written || FileRename(work, path) == -1) FileDelete(work);
}

uint8_t MembersStillWhole(const SetIdentities& verdict, const SetIdentities& now) {
  uint8_t still = 0;
  for (int i = 0; i < kVerdictMemberCount; ++i)
    if (now.Same(verdict, i)) still |= Bit(i);
  // The dial index counts as still whole only while the dial data file does. For example, changed
  // data with an unchanged index clears both bits.
  const uint8_t records = Bit(IndexOf(kDialDataFile));
  if ((still & records) == 0) still &= static_cast<uint8_t>(~Bit(IndexOf(kDialIndexFile)));
  return still;
}

void VerdictRunBegins() {
  g_foundWhole = SetIdentities{};
  g_putInPlace = 0;
}

void NoteMembersFoundWhole(uint8_t checked, const SetIdentities& before, const SetIdentities& after) {
  for (int i = 0; i < kVerdictMemberCount; ++i) {
    // A checked member counts as whole only when its identity did not change during the check.
    if ((checked & Bit(i)) == 0 || !before.Same(after, i)) continue;
    g_foundWhole.known[static_cast<size_t>(i)] = true;
    g_foundWhole.identity[static_cast<size_t>(i)] = after.identity[static_cast<size_t>(i)];
  }
}

void NoteMemberPutInPlace(const CompiledFile& file) {
  const int i = IndexOf(file);
  if (i >= 0) g_putInPlace |= Bit(i);
}

void RecordVerdictOfRun() {
  const SetIdentities now = IdentifyCompiledSet();
  const SetIdentities onDisk = ReadVerdict();
  SetIdentities whole;
  for (int i = 0; i < kVerdictMemberCount; ++i) {
    const size_t at = static_cast<size_t>(i);
    if (!now.known[at]) continue;
    const bool putInPlace = (g_putInPlace & Bit(i)) != 0;
    // A member present now is kept when this run put it in place, or this run found it whole at
    // its present identity, or the old verdict already held that same identity. Members missing
    // now drop out of the verdict.
    if (putInPlace || now.Same(g_foundWhole, i) || now.Same(onDisk, i)) {
      whole.known[at] = true;
      whole.identity[at] = now.identity[at];
    }
  }
  // Nothing to write when the verdict on disk says the same already (an unchanged set, run after run).
  if (EncodeVerdict(whole) != EncodeVerdict(onDisk)) WriteVerdict(whole);
}
