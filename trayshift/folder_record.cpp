// Folder record layouts and the conversion loop (see folder_record.h).
#include "trayshift/folder_record.h"

#include <cstring>

namespace {

// Old record offsets.
constexpr std::size_t kOldFirstText = 0;
// Each old offset is the previous one plus that field's width. For example, the password starts at
// 111 and is 17 bytes wide, so the next field is at 128; the last field ends at 133 + 2 = 135.
constexpr std::size_t kOldSecondText = 65;
constexpr std::size_t kOldFirstByte = 106;
constexpr std::size_t kOldFirstLong = 107;
constexpr std::size_t kOldPassword = 111;
constexpr std::size_t kOldSecondLong = 128;
constexpr std::size_t kOldSecondByte = 132;
constexpr std::size_t kOldWord = 133;

// New record offsets.
constexpr std::size_t kNewFirstText = 0;
constexpr std::size_t kNewSecondText = 65;
constexpr std::size_t kNewFirstByte = 106;
constexpr std::size_t kNewFirstLong = 107;
// The new field starts where the password did. Later fields move down 13 bytes (128→115, 132→119,
// 133→120), and the record ends at 120 + 2 = 122.
constexpr std::size_t kNewNewField = 111;
constexpr std::size_t kNewSecondLong = 115;
constexpr std::size_t kNewSecondByte = 119;
constexpr std::size_t kNewWord = 120;

// Bytes 34 12 read as 0x1234.
uint16_t GetLe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t GetLe32(const uint8_t* p) {
    // Each byte is widened before shifting, so a top byte of 0x80 or more shifts in unsigned
    // arithmetic.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// The lowest byte is written first; the casts keep 8 bits each, so 0xFFFFFFFF becomes FF FF FF FF.
void PutLe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Copies a zero-terminated text into a cleared field of the same width. The
// text ends at its first zero; one that has none within the field is cut to
// width-1 bytes so that its terminator still lies inside the field.
template <std::size_t Width>
void CopyText(std::array<uint8_t, Width>& to, const std::array<uint8_t, Width>& from) {
    // For a 41-byte field with no zero, length stops at 40, and byte 40 stays zero after the fill.
    // For "AB" followed by zero and "xyz", only "AB" is copied, so nothing after the terminator
    // carries over.
    std::size_t length = 0;
    while (length < Width - 1 && from[length] != 0) ++length;
    to.fill(0);
    std::memcpy(to.data(), from.data(), length);
}

}  // namespace

// Texts are copied as raw bytes here; they are cut at their terminator only in
// MakeNewFolderRecord.
OldFolderRecord DecodeOldFolderRecord(const OldFolderBytes& bytes) {
    OldFolderRecord rec{};
    const uint8_t* p = bytes.data();
    std::memcpy(rec.FirstText.data(), p + kOldFirstText, kFirstTextWidth);
    std::memcpy(rec.SecondText.data(), p + kOldSecondText, kSecondTextWidth);
    rec.FirstByte = p[kOldFirstByte];
    rec.FirstLong = GetLe32(p + kOldFirstLong);
    std::memcpy(rec.Password.data(), p + kOldPassword, kPasswordWidth);
    rec.SecondLong = GetLe32(p + kOldSecondLong);
    rec.SecondByte = p[kOldSecondByte];
    rec.Word = GetLe16(p + kOldWord);
    return rec;
}

// The fields fill all 122 bytes (65+41+1+4+4+4+1+2).
NewFolderBytes EncodeNewFolderRecord(const NewFolderRecord& rec) {
    NewFolderBytes bytes{};
    uint8_t* p = bytes.data();
    std::memcpy(p + kNewFirstText, rec.FirstText.data(), kFirstTextWidth);
    std::memcpy(p + kNewSecondText, rec.SecondText.data(), kSecondTextWidth);
    p[kNewFirstByte] = rec.FirstByte;
    PutLe32(p + kNewFirstLong, rec.FirstLong);
    PutLe32(p + kNewNewField, rec.NewField);
    PutLe32(p + kNewSecondLong, rec.SecondLong);
    p[kNewSecondByte] = rec.SecondByte;
    PutLe16(p + kNewWord, rec.Word);
    return bytes;
}

// Password is never read, so it cannot reach the output.
NewFolderRecord MakeNewFolderRecord(const OldFolderRecord& old) {
    NewFolderRecord rec{};
    CopyText(rec.FirstText, old.FirstText);
    CopyText(rec.SecondText, old.SecondText);
    rec.FirstByte = old.FirstByte;
    rec.FirstLong = old.FirstLong;
    rec.NewField = 0xFFFFFFFFu;
    rec.SecondLong = old.SecondLong;
    rec.SecondByte = old.SecondByte;
    rec.Word = old.Word;
    return rec;
}

ConvertResult ConvertFolders(FolderSource& source, FolderSink& sink, unsigned long& count) {
    count = 0;
    for (;;) {
        OldFolderBytes in{};
        // Each pass asks for exactly one old record. A 280-byte file gives two records, then a
        // 10-byte read ends with Done and count 2.
        long got = source.ReadBytes(in.data(), in.size());
        if (got < 0) return ConvertResult::ReadError;
        if (static_cast<unsigned long>(got) < in.size()) return ConvertResult::Done;
        NewFolderBytes out = EncodeNewFolderRecord(MakeNewFolderRecord(DecodeOldFolderRecord(in)));
        long put = sink.WriteBytes(out.data(), out.size());
        if (put < 0 || static_cast<unsigned long>(put) < out.size()) return ConvertResult::WriteError;
        // count grows only after a full write, so a failed write is not counted.
        ++count;
    }
}
