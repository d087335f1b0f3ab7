// The internal database rebuild that ends every compilation: the records of mgnode.mga are keyed into
// the new node and user indexes again (first stage), the records made for PHONE lines of the control file
// are thrown away and made anew from the current indexes and PHONE lines (second stage).
//
// A record of the internal database is found through the indexes by its SourceRef: 01h in the top byte,
// the record number in the low 24 bits. Its node key and user key are made from the record as the compile
// passes make them from a nodelist line.
//
// Records made for PHONE lines carry "4" in their source tag. Records without it are the mail system's
// own: they are never deleted here when a PHONE line names their address, only unkeyed while the line's
// override record stands in for them; without the line they are keyed again.
#pragma once

#include <cstdint>
#include <vector>

#include "control/control_settings.h"
#include "control/node_lookup.h"
#include "text/counted_string.h"

// The SourceRef of a record of the internal database.
constexpr uint32_t kInternalDatabaseTag = 0x01000000;

// Re-keys the internal database into the new indexes and adds one record per PHONE line (in file order;
// lines with an empty number are left out). Works on the files under the file set's chosen names.
// F10 during the first stage stops the re-keying with a warning; the set is then left without a source
// extension in its stamp, so that the next run compiles again. The second stage still runs.
void RebuildPrivateDatabase(const std::vector<PhoneOverride>& overrides);

// True when a PHONE line names exactly this zone, net, node and point.
bool FindOverride(const std::vector<PhoneOverride>& overrides, const NetAddress& address);

// How TakeOverAddress treats an entry of the internal database that it unkeys.
enum class OwnRecords { Delete, Keep };

// True when the address of the record is free for it in the indexes: nothing is indexed there, or the
// entry there belongs to another zone (the other-zone search found it), or its user and node keys were
// removed. An entry of the internal database that is unkeyed is deleted when it carries "4" in its tag,
// and otherwise only when ownRecords is Delete. REQUIRES: the file set is open.
bool TakeOverAddress(const NodeRecord& record, OwnRecords ownRecords);

// The node key (14 characters) and the user key (24) of a record of the internal database.
CountedString RecordNodeKey(const NodeRecord& record);
CountedString RecordUserKey(const NodeRecord& record, const CountedString& nodeKey);
