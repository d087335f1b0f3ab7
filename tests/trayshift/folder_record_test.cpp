// Record conversion and the conversion loop, with a source and a sink that
// fail on request.
#include "trayshift/folder_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "trayshift/folder_fixture.h"

namespace {

NewFolderBytes ConvertImage(const Bytes& old) {
    OldFolderBytes in{};
    std::copy(old.begin(), old.end(), in.begin());
    return EncodeNewFolderRecord(MakeNewFolderRecord(DecodeOldFolderRecord(in)));
}

Bytes AsBytes(const NewFolderBytes& b) {
    return Bytes(b.begin(), b.end());
}

// Each case's expected output comes from NewFolderImage, which builds the new record from the
// field values alone. The check therefore does not lean on the conversion code. The cases are
// texts of 64 and 40 characters, which still get a terminator, texts that fill all 65 or 41 bytes
// with none, empty texts with all-ones numbers, and a password that fills its 17 bytes.
TEST(FolderRecordTest, ConvertsEveryFieldByteForByte) {
    struct Case {
        const char* what;
        OldFolderFields fields;
    };
    const std::string full65(65, 'F');
    const std::string full41(41, 'S');
    // NewFolderImage keeps only the first 64 or 40 characters, so a text with no terminator is
    // expected to be cut one character short, with a zero in the last byte of its field.
    const Case cases[] = {
        {"ordinary texts, garbage after the zeros", SampleFolder(1)},
        {"empty texts", {"", "", 0xFF, 0xFFFFFFFFu, "", 0, 0, 0xFFFF, 0xCC}},
        {"longest terminated texts", {std::string(64, 'a'), std::string(40, 'b'), 1, 2, "pw", 3, 4, 5, 0x99}},
        {"first text without terminator", {full65, "second", 1, 2, "pw", 3, 4, 5, 0x99}},
        {"second text without terminator", {"first", full41, 1, 2, "pw", 3, 4, 5, 0x99}},
        {"password filling its whole area", {"a", "b", 6, 7, std::string(17, 'P'), 8, 9, 10, 0x99}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AsBytes(ConvertImage(OldFolderImage(c.fields))), NewFolderImage(c.fields));
    }
}

// With 135 'X' bytes and no zero anywhere, bytes 64 and 105, the last of the 65- and 41-byte text
// fields, must still become 0. Their neighbours 63, 65, 104 and 106 keep 'X'. Bytes 111 to 114
// must be 0xFF whatever the old password bytes were.
TEST(FolderRecordTest, UnterminatedTextEndsWithinItsField) {
    Bytes old(135, 'X');  // not a single zero anywhere
    NewFolderBytes out = ConvertImage(old);
    EXPECT_EQ(out[63], 'X');
    EXPECT_EQ(out[64], 0);
    EXPECT_EQ(out[65], 'X');
    EXPECT_EQ(out[104], 'X');
    EXPECT_EQ(out[105], 0);
    EXPECT_EQ(out[106], 'X');
    for (int i = 111; i < 115; ++i) EXPECT_EQ(out[i], 0xFF) << i;
}

// Hands out `data` in reads; the read numbered `failAt` (from 1) fails.
class FakeSource : public FolderSource {
public:
    // A failAt of 0 never fires, because calls_ is already 1 when the first read compares it.
    FakeSource(Bytes data, int failAt = 0) : data_(std::move(data)), failAt_(failAt) {}
    long ReadBytes(uint8_t* buffer, std::size_t count) override {
        // The call is counted even when it fails, and a failed read does not move pos_, so later
        // reads go on from the same place.
        if (++calls_ == failAt_) return -1;
        // Once pos_ reaches the end of data_, every read returns 0.
        std::size_t n = std::min(count, data_.size() - pos_);
        if (n > 0) std::memcpy(buffer, data_.data() + pos_, n);
        pos_ += n;
        return static_cast<long>(n);
    }

private:
    Bytes data_;
    int failAt_;
    int calls_ = 0;
    std::size_t pos_ = 0;
};

// Takes writes until `capacity` bytes are stored (then writes short, like a
// full disk); the write numbered `failAt` (from 1) fails outright.
class FakeSink : public FolderSink {
public:
    // The defaults take every write and never fail. For example, with capacity 200 and two
    // 122-byte writes, the first stores 122 and the second stores 78 and returns 78.
    explicit FakeSink(std::size_t capacity = SIZE_MAX, int failAt = 0) : capacity_(capacity), failAt_(failAt) {}
    long WriteBytes(const uint8_t* buffer, std::size_t count) override {
        if (++calls_ == failAt_) return -1;
        // data never grows past capacity_, so the subtraction cannot wrap.
        std::size_t n = std::min(count, capacity_ - data.size());
        data.insert(data.end(), buffer, buffer + n);
        return static_cast<long>(n);
    }
    Bytes data;

private:
    std::size_t capacity_;
    int failAt_;
    int calls_ = 0;
};

Bytes ThreeFolders() {
    return Concat({OldFolderImage(SampleFolder(1)), OldFolderImage(SampleFolder(2)), OldFolderImage(SampleFolder(3))});
}

TEST(ConvertFoldersTest, WholeRecordsConvertedTrailingPieceIgnored) {
    const Bytes two = Concat({OldFolderImage(SampleFolder(1)), OldFolderImage(SampleFolder(2))});
    const Bytes expected = Concat({NewFolderImage(SampleFolder(1)), NewFolderImage(SampleFolder(2))});
    struct Case {
        std::size_t oldSize;
        unsigned long count;
        std::size_t newSize;
    };
    // 134 bytes is one short of a record, so nothing is converted. 280 is two records plus 10
    // bytes of 0x5A, and that tail is dropped. count starts at 99, so the case with no records
    // shows that ConvertFolders sets it to 0.
    for (const Case& c : {Case{0, 0, 0}, Case{134, 0, 0}, Case{135, 1, 122}, Case{270, 2, 244}, Case{280, 2, 244}}) {
        SCOPED_TRACE(c.oldSize);
        Bytes old = two;
        old.resize(c.oldSize, 0x5A);
        FakeSource source(old);
        FakeSink sink;
        unsigned long count = 99;
        EXPECT_EQ(ConvertFolders(source, sink, count), ConvertResult::Done);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(sink.data, Bytes(expected.begin(), expected.begin() + c.newSize));
    }
}

// Fails the n-th read, for every n that can fire: the records before it are
// written and counted, nothing after.
TEST(ConvertFoldersTest, ReadFailureAtEveryCall) {
    // The expectations assume one read per record plus one that finds the end. With three records,
    // reads 1 to 3 fetch them and read 4 hits the end. Read 5 never happens, so n of 5 leaves the
    // run untouched.
    for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        FakeSource source(ThreeFolders(), n);
        FakeSink sink;
        unsigned long count = 0;
        ConvertResult result = ConvertFolders(source, sink, count);
        if (n <= 4) {
            EXPECT_EQ(result, ConvertResult::ReadError);
            EXPECT_EQ(count, static_cast<unsigned long>(n - 1));
        } else {
            EXPECT_EQ(result, ConvertResult::Done);  // the fault never fired
            EXPECT_EQ(count, 3u);
        }
        EXPECT_EQ(sink.data.size(), count * kNewFolderSize);
    }
}

TEST(ConvertFoldersTest, WriteFailureAtEveryCall) {
    // Three records make three writes, so n of 4 never fires and the count is min(n - 1, 3).
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        FakeSource source(ThreeFolders());
        FakeSink sink(SIZE_MAX, n);
        unsigned long count = 0;
        ConvertResult result = ConvertFolders(source, sink, count);
        EXPECT_EQ(result, n <= 3 ? ConvertResult::WriteError : ConvertResult::Done);
        EXPECT_EQ(count, static_cast<unsigned long>(std::min(n - 1, 3)));
    }
}

TEST(ConvertFoldersTest, ShortWriteIsAWriteError) {
    // A new record is 122 bytes. 121 fits none, 200 fits one, and 365 is three records less one
    // byte, so the count is capacity / 122: 0, 0, 1, 2.
    for (std::size_t capacity : {std::size_t{0}, std::size_t{121}, std::size_t{200}, std::size_t{365}}) {
        SCOPED_TRACE(capacity);
        FakeSource source(ThreeFolders());
        FakeSink sink(capacity);
        unsigned long count = 0;
        EXPECT_EQ(ConvertFolders(source, sink, count), ConvertResult::WriteError);
        EXPECT_EQ(count, capacity / kNewFolderSize);
    }
}

// Gives `records` copies of one record without holding them all.
class RepeatingSource : public FolderSource {
public:
    explicit RepeatingSource(unsigned long records) : left_(records), image_(OldFolderImage(SampleFolder(7))) {}
    long ReadBytes(uint8_t* buffer, std::size_t count) override {
        // Each read hands out one whole image whatever count asks for, and it returns 0 once left_
        // reaches zero.
        if (left_ == 0) return 0;
        --left_;
        std::memcpy(buffer, image_.data(), std::min(count, image_.size()));
        return static_cast<long>(std::min(count, image_.size()));
    }

private:
    unsigned long left_;
    Bytes image_;
};

class CountingSink : public FolderSink {
public:
    // Takes every write in full and keeps nothing, so 65537 records need no memory.
    long WriteBytes(const uint8_t*, std::size_t count) override { return static_cast<long>(count); }
};

TEST(ConvertFoldersTest, CountGoesPastSixteenBits) {
    // 65537 is 2^16 + 1, so a 16-bit counter would wrap to 1.
    RepeatingSource source(65537);
    CountingSink sink;
    unsigned long count = 0;
    EXPECT_EQ(ConvertFolders(source, sink, count), ConvertResult::Done);
    EXPECT_EQ(count, 65537u);
}

}  // namespace
