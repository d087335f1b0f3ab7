// The internal database rebuild after the index build: re-keying and the records of PHONE lines.
#include "index/rebuild.h"

#include <string>

#include "control/control_file.h"
#include "dos/console.h"
#include "dos/file.h"
#include "frame/colours.h"
#include "frame/run.h"
#include "frame/run_report.h"
#include "frame/system_file.h"
#include "index/key_files.h"
#include "keyed/btree.h"
#include "keyed/compiled_files.h"
#include "keyed/data_file.h"
#include "keyed/db_fatal.h"
#include "keyed/file_set.h"
#include "keyed/index_file.h"
#include "keyed/stamp.h"
#include "text/text_util.h"

namespace {

bool HasPhoneMark(const NodeRecord& record) { return record.Source.view().find('4') != std::string_view::npos; }

// Stores a record in the internal database. The head of the free chain must be a free slot: a chain that
// leads to a live record (whose engine word is 0) would have the new record overwrite it, so such a file
// ends the run as damaged before anything is written.
int32_t AddRecord(const NodeRecord& record) {
  DataFile& db = FileSet.InternalDb;
  if (db.firstFree != -1) {
    if (db.firstFree < 1 || db.firstFree >= DataLength(db)) DataDamaged(db, db.firstFree);
    uint8_t slot[kNodeRecordSize];
    RecordGet(db, db.firstFree, slot);
    if (GetLe32(slot) == 0) DataDamaged(db, db.firstFree);
  }
  const NodeRecordBytes bytes = EncodeNodeRecord(record);
  int32_t number = 0;
  RecordAdd(db, number, bytes.data());
  return number;
}

// Keys a record of the internal database: the user key, then (when that was added) the node key.
void KeyRecord(const CountedString& nodeKey, const CountedString& userKey, int32_t number) {
  if (!FileSet.UserIndexOpen) return;
  const int32_t reference = static_cast<int32_t>(kInternalDatabaseTag + static_cast<uint32_t>(number));
  CountedString user(userKey.view());
  KeyAdd(FileSet.UserIndex, reference, user);
  if (!DbOk) return;
  CountedString node(nodeKey.view());
  KeyAdd(FileSet.NodeIndex, reference, node);
  // A node key already present leaves the record keyed in the user index only.
}

void ShowRecordAddress(int row, const NodeRecord& record) {
  ConGotoXY(1, row);
  ConWrite("Zone: ");
  ConGotoXY(35, row);
  ConWrite("Net: ");
  ConGotoXY(7, row);
  ConWrite((NumberText(record.Zone) + "    ").view());
  ConGotoXY(40, row);
  ConWrite((NumberText(record.Net) + "    ").view());
}

// Appends the PHONE line mark to a source tag; a full tag gives up its last character for it, so that
// the record is known as one made for a PHONE line in the next compilation.
void MarkPhoneRecord(CountedString& tag) {
  if (tag.length() < tag.capacity()) {
    tag += "4";
  } else if (!tag.view().empty() && tag.view().find('4') == std::string_view::npos) {
    tag.Set(tag.length() - 1, '4');
  }
}

// Leaves the set without a source extension in its stamp: the next run takes it for an unfinished
// compilation and compiles again.
void MarkSetUnfinished() { FileSet.Stamp.SourceExtension.Clear(); }

// First stage: every live record is deleted (made for a PHONE line) or keyed again. The set is closed
// at the end; stopped tells whether the operator stopped the stage.
void Reindex(bool closesRebuild, bool& stopped) {
  TextAttr = LabelColour();
  ConWrite("Reindexing internal database\n");
  ConWriteLn();
  const int row = ConWhereY();
  TextAttr = ValueColour();
  FileSetOpen();
  const int32_t count = FileSet.InternalDbOpen ? DataLength(FileSet.InternalDb) : 0;
  bool rekeyed = false;
  for (int32_t i = 1; i < count; ++i) {
    uint8_t bytes[kNodeRecordSize];
    RecordGet(FileSet.InternalDb, i, bytes);
    const NodeRecord record = DecodeNodeRecord(bytes);
    if (record.EngineWord == 0) {
      if (HasPhoneMark(record)) {
        // Made for a PHONE line: the second stage makes it anew while the line is there.
        RecordDelete(FileSet.InternalDb, i);
      } else if (TakeOverAddress(record, OwnRecords::Delete)) {
        ShowRecordAddress(row, record);
        const CountedString nodeKey = RecordNodeKey(record);
        KeyRecord(nodeKey, RecordUserKey(record, nodeKey), i);
        rekeyed = true;
      }
    }
    if (CheckAbort()) {
      if (rekeyed) {
        ConWrite("\r\n\n");
        ConWriteLn();
      }
      TextAttr = ErrorColour();
      ConWrite("WARNING: Parts of the private database may be inaccessible.\r\n");
      ConWrite("         Recompile before use.");
      ConWriteLn();
      stopped = true;
      break;
    }
  }
  TextAttr = LabelColour();
  if (stopped && closesRebuild) MarkSetUnfinished();
  FileSetClose();
  if (rekeyed) {
    ConWrite("\r\n");
    ConWriteLn();
  }
}

// Second stage: one record per PHONE line, a copy of what the indexes hold for the address with the
// line's number.
void AddPhoneRecords(const std::vector<PhoneOverride>& overrides, bool reindexStopped) {
  TextAttr = LabelColour();
  ConWrite("Adding individual phone numbers");
  FileSetOpen();
  for (const PhoneOverride& line : overrides) {
    if (line.number.empty() || !FileSet.InternalDbOpen) continue;
    const NetAddress& a = line.address;
    NodeRecord record;
    if (!NodeLookup(a.zone, a.net, a.node, a.point, record, true)) {
      RunWarning(ControlFileName(), line.line,
                 "PHONE " + std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node) +
                     (a.point != 0 ? "." + std::to_string(a.point) : std::string()) +
                     ": no list holds this address, the line has no effect");
      continue;
    }
    if (!TakeOverAddress(record, OwnRecords::Keep)) continue;
    if (record.Kind == 5 || record.Kind == 6 || record.Kind == 7) record.Kind = 0;  // Pvt, Hold, Down
    const CountedString nodeKey = RecordNodeKey(record);
    const CountedString userKey = RecordUserKey(record, nodeKey);
    record.Phone = line.number;
    MarkPhoneRecord(record.Source);
    record.EngineWord = 0;
    KeyRecord(nodeKey, userKey, AddRecord(record));
  }
  if (reindexStopped) MarkSetUnfinished();
  FileSetClose();
  ConWrite("\n");
  ConWriteLn();
}

}  // namespace

CountedString RecordNodeKey(const NodeRecord& record) {
  return NodeKeyText(MakeNodeKeyRecord(record.Zone, record.Net, record.Node, record.Point, record.BossNet,
                                       record.BossNode, record.Kind, 0));
}

CountedString RecordUserKey(const NodeRecord& record, const CountedString& nodeKey) {
  uint8_t node[kNodeKeyLength];
  for (int i = 0; i < kNodeKeyLength; ++i) node[i] = nodeKey[i];  // characters past its length read as 0
  uint8_t key[kUserKeyLength];
  MakeUserKeyOfListName(record.Sysop.view(), node, key);
  return CountedString(std::string_view(reinterpret_cast<const char*>(key), sizeof key));
}

bool FindOverride(const std::vector<PhoneOverride>& overrides, const NetAddress& address) {
  for (const PhoneOverride& line : overrides) {
    const NetAddress& a = line.address;
    if (a.zone == address.zone && a.net == address.net && a.node == address.node && a.point == address.point)
      return true;
  }
  return false;
}

bool TakeOverAddress(const NodeRecord& record, OwnRecords ownRecords) {
  NodeRecord found;
  LookupHit hit;
  if (!NodeLookup(record.Zone, record.Net, record.Node, record.Point, found, false, &hit)) return true;
  // The other-zone search found another zone's node: the address is free in this zone.
  const uint16_t zone = record.Zone == 0 ? SystemConfig.OwnAddress.zone : record.Zone;
  if (hit.key.length() < 2 || static_cast<uint16_t>((hit.key[0] << 8) | hit.key[1]) != zone) return true;
  if (!FileSet.UserIndexOpen) return false;

  const CountedString userKey = RecordUserKey(found, hit.key);
  CountedString key(userKey.view());
  int32_t reference = hit.reference;
  KeyDelete(FileSet.UserIndex, reference, key);
  if (!DbOk) return false;
  IndexFlush(FileSet.UserIndex);
  key = hit.key;
  reference = hit.reference;
  KeyDelete(FileSet.NodeIndex, reference, key);
  if (!DbOk) return false;
  IndexFlush(FileSet.NodeIndex);

  const uint32_t ref = static_cast<uint32_t>(hit.reference);
  // Only a live record is deleted: deleting a free slot again would break the free chain.
  if ((ref & kInternalDatabaseTag) != 0 && found.EngineWord == 0 &&
      (HasPhoneMark(found) || ownRecords == OwnRecords::Delete)) {
    RecordDelete(FileSet.InternalDb, static_cast<int32_t>(ref & 0xFFFFFFu));
    DataFlush(FileSet.InternalDb);
  }
  return DbOk;
}

void RebuildPrivateDatabase(const std::vector<PhoneOverride>& overrides) {
  const CountedString databasePath = FileSetMemberPath(kInternalDatabaseFile);
  bool stopped = false;
  if (FileExists(databasePath)) {
    Reindex(overrides.empty(), stopped);
  } else if (!overrides.empty()) {
    // An empty database for the second stage to add to.
    DataFile created;
    DataCreate(created, databasePath, kInternalDatabaseFile.recordSize);
    if (!DbOk) {
      DatabaseFatal(LastDosError, databasePath, 0);
    }
    DataClose(created);
  }
  if (!overrides.empty()) AddPhoneRecords(overrides, stopped);
}
