// A compiled mail directory for the node lookup, the file set and the internal database rebuild: small
// nodelists compiled by the real driver, a dial table and an internal database written with the keyed
// engine, and helpers to run code on the open file set.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "compile/driver_fixture.h"
#include "control/dial_entry.h"
#include "control/node_lookup.h"
#include "keyed/engine.h"
#include "keyed/file_set.h"

namespace lookup_test {

using compile_test::IndexEntry;

// A nodelist of zone 2 (net 270: a host, a node with a point, a hub, a node under it, a Hold node) and zone 3 (net 270
// again, node 99 only there), CR LF line ends.
inline const std::string kNodelist =
    "Zone,2,Zone_Two,Somewhere,Zed_Coordinator,46-1-000000,9600,CM\r\n"
    "Host,270,Net_270,Springfield,Hal_Host,46-8-100000,2400,XA\r\n"
    ",17,Sunny_BBS,Springfield,Jo_Sysop,46-8-123456,9600,CM,XA,V32B\r\n"
    "Point,1,Jo_Point,Springfield,Pat_Point,46-8-123457,2400,\r\n"
    "Hub,5,Hub_Five,Shelbyville,Hu_Bert,1-305-555-1234,14400,HST,MO\r\n"
    ",18,Rainy_BBS,Shelbyville,Ann_Other,1-212-555-1234,300,XW\r\n"
    "Hold,19,Held_BBS,Capital_City,Holden_Caulfield,-Unpublished-,4800,MNP\r\n"
    "Zone,3,Zone_Three,Elsewhere,Zara_Three,27-1-000000,9600,\r\n"
    "Host,270,Net_270_3,Faraway,Fay_Host,27-11-000000,2400,\r\n"
    ",99,Far_BBS,Faraway,Fred_Far,27-11-555555,9600,V34\r\n";

inline NodeRecord OwnRecord(uint16_t zone, uint16_t net, uint16_t node, const std::string& sysop,
                            const std::string& phone, const std::string& tag = "") {
  NodeRecord r;
  r.Zone = zone;
  r.Net = net;
  r.Node = node;
  r.BossNet = net;
  r.Name = "Own_System";
  r.Location = "Home";
  r.Sysop = sysop;
  r.Phone = phone;
  r.Speed = 7;
  r.Source = tag;
  return r;
}

class LookupTest : public compile_test::DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    CostMemoryReset();
    FileSetChooseNames(FileSetNames::InPlace);
  }
  void TearDown() override {
    FileSetChooseNames(FileSetNames::InPlace);
    DriverTest::TearDown();
  }

 public:
  // Compiles the nodelist (and the private and point lists when given) with a fresh dial table.
  void Compile(const std::string& nodelist = kNodelist, const std::string& privateList = "",
               const std::string& pointList = "") {
    WriteNodelist("NODELIST.123", nodelist);
    if (!privateList.empty()) Write("MGNET.PVT", privateList);
    if (!pointList.empty()) Write("MGPOINT.PVT", pointList);
    if (!Exists("PHONE.MGA")) WriteDialTable({});
    ASSERT_EQ(Run({"/F"}), 255) << output_;
  }

  // Writes PHONE.MGA and PHONE.MGX in the nodelist directory: one entry per (key, entry), in order.
  void WriteDialTable(const std::vector<std::pair<std::string, DialEntry>>& entries,
                      const std::string& dataName = "PHONE.MGA", const std::string& indexName = "PHONE.MGX") {
    const int code = RunCatchingEnd([&] {
      DataFile data;
      IndexFile index;
      DataCreate(data, CountedString(Path(dataName)), kDialEntrySize);
      IndexCreate(index, CountedString(Path(indexName)), kDialKeyLength, false);
      for (const auto& [key, entry] : entries) {
        const DialRecordBytes bytes = EncodeDialEntry(entry);
        int32_t record = 0;
        RecordAdd(data, record, bytes.data());
        CountedString k(key);
        KeyAdd(index, record, k);
      }
      DataClose(data);
      IndexClose(index);
    });
    ASSERT_EQ(code, -1);
  }

  // Writes mgnode.mga (or another name) with these records in slots 1, 2, ...; the slots listed in
  // freeSlots are then deleted (in that order).
  void WriteDatabase(const std::vector<NodeRecord>& records, const std::vector<int32_t>& freeSlots = {},
                     const std::string& name = "mgnode.mga") {
    const int code = RunCatchingEnd([&] {
      DataFile data;
      DataCreate(data, CountedString(Path(name)), kNodeRecordSize);
      for (const NodeRecord& r : records) {
        const NodeRecordBytes bytes = EncodeNodeRecord(r);
        int32_t number = 0;
        RecordAdd(data, number, bytes.data());
      }
      for (int32_t slot : freeSlots) RecordDelete(data, slot);
      DataClose(data);
    });
    ASSERT_EQ(code, -1);
  }

  // The records of mgnode.mga by slot (slot 0 left out), as stored.
  std::vector<NodeRecord> Database(const std::string& name = "mgnode.mga") const {
    const std::string bytes = Read(name);
    std::vector<NodeRecord> out;
    for (size_t at = kNodeRecordSize; at + kNodeRecordSize <= bytes.size(); at += kNodeRecordSize)
      out.push_back(DecodeNodeRecord(reinterpret_cast<const uint8_t*>(bytes.data() + at)));
    return out;
  }

  // Runs body with the file set open under the chosen names; returns the exit code the run ended with, or
  // -1 when body returned (the set is then closed again).
  int WithSet(const std::function<void()>& body) {
    return RunCatchingEnd([&] {
      FileSetOpen();
      body();
      FileSetClose();
    });
  }

  // Looks an address up on the open set, with or without cost.
  NodeRecord Lookup(uint16_t zone, uint16_t net, uint16_t node, uint16_t point, bool cost, bool* found) {
    NodeRecord r;
    EXPECT_EQ(WithSet([&] { *found = NodeLookup(zone, net, node, point, r, cost); }), -1) << Screen();
    return r;
  }
};

}  // namespace lookup_test
