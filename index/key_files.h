// The temporary key files of a compilation: "mgnode.tmp" (19-byte node key records) and "mguser.tmp"
// (29-byte user key records) in the nodelist directory. The compile driver writes one record of each per
// stored nodelist entry, in source order, through a record buffer per file; the index build reads them
// back through the same buffers, sorts them and deletes them.
//
// NodeKeyRecord (19 bytes):
//   offset size  content
//   0      1     14, the length of the key that follows
//   1      2     zone, high byte first
//   3      2     net, high byte first
//   5      2     node, high byte first
//   7      2     point, high byte first
//   9      2     boss net, low byte first (0 when there is no boss)
//   11     2     boss node, low byte first
//   13     1     entry kind code
//   14     1     255
//   15     4     SourceRef, low byte first
// Bytes 0..14 are the counted node key of NODELIST.MGX.
//
// UserKeyRecord (29 bytes):
//   offset size  content
//   0      1     24, the length of the key that follows
//   1      15    name part of the user key: surname first, upper case, blank-padded
//   16     8     bytes 1..8 of the entry's node key record (zone, net, node, point)
//   24     1     entry kind code
//   25     4     SourceRef, low byte first
// Bytes 0..24 are the counted user key of USERLIST.MGX.
//
// SourceRef: the byte position of the entry in its source (the 0-based offset of the byte after its number
// token), with the source tag in the top byte: 00h numbered nodelist, 10h private nodelist, 20h point list.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "text/counted_string.h"

constexpr int kNodeKeyRecordSize = 19;
constexpr int kUserKeyRecordSize = 29;
constexpr int kNodeKeyLength = 14;
constexpr int kUserKeyLength = 24;
constexpr int kNodeKeyBufferRecords = 512;  // 9,728 bytes
constexpr int kUserKeyBufferRecords = 384;  // 11,136 bytes

using NodeKeyRecord = std::array<uint8_t, kNodeKeyRecordSize>;
using UserKeyRecord = std::array<uint8_t, kUserKeyRecordSize>;

// Source tags, added to the high 16 bits of a byte position.
constexpr uint32_t kNodelistTag = 0x00000000;
constexpr uint32_t kPrivateListTag = 0x10000000;
constexpr uint32_t kPointListTag = 0x20000000;

NodeKeyRecord MakeNodeKeyRecord(uint16_t zone, uint16_t net, uint16_t node, uint16_t point, uint16_t bossNet,
                                uint16_t bossNode, uint8_t kind, uint32_t sourceRef);
// The 14-character node key of a record (its bytes 1..14).
CountedString NodeKeyText(const NodeKeyRecord& record);
// REQUIRES: userKey holds the 24 characters MakeUserKey gave.
UserKeyRecord MakeUserKeyRecord(const CountedString& userKey, uint32_t sourceRef);
// The user key record of an entry from its system operator's name as the nodelist writes it (underscores
// for blanks) and its node key record: the record MakeUserKeyRecord gives for the name after BlankChar
// and MakeUserKey with the node key, with the node record's SourceRef.
UserKeyRecord MakeUserKeyRecordOfListName(std::string_view name, const NodeKeyRecord& node);
uint32_t RecordSourceRef(const uint8_t* record, int recordSize);

enum class KeyFileId { Node, User };

// Allocates both buffers and creates both files afresh in the nodelist directory; both counts 0.
// A file that cannot be created shows at its first flush. Anything left from an earlier compilation of
// this process (open handles, buffers) is released first.
void OpenKeyFiles();
void AddNodeKey(const NodeKeyRecord& record);
void AddUserKey(const UserKeyRecord& record);
// Write the buffered records in one write. A write that fails or falls short (or a file that could not
// be created) raises the abort request; the buffer is empty afterwards either way.
void FlushNodeKeys();
void FlushUserKeys();
// Close and delete the file, release its buffer and its state.
void DiscardNodeKeys();
void DiscardUserKeys();
// Both of the above, and the files deleted by name where they exist (also those a killed run left).
void RemoveKeyFiles();

// True when a flush since the last call found a file that no longer holds every record added (it could
// not be created, or a write failed or fell short); clears the request. The compile driver stops the
// compilation at its next abort test when this is true.
bool TakeKeyFileAbort();

// True once a write to the file (or its creation) has failed in this compilation: the file no longer
// holds every record added.
bool KeyFileFailed(KeyFileId id);
// Positions the file at its start for reading back; false when that fails.
bool KeyFileRewind(KeyFileId id);
// Reads the next block of records into the file's buffer. Returns the number of whole records read
// (0 at the end of the file) or -1 on a read error; *records points at the first one.
int KeyFileReadBlock(KeyFileId id, const uint8_t** records);
// The number of records added so far (tests and diagnostics).
uint32_t KeyFileRecordsAdded(KeyFileId id);
