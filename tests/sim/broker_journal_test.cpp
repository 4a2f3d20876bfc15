// The broker's journal and snapshot files: layout, torn tails, damage, compaction.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "sim/broker_archive.h"
#include "sim/broker_journal.h"
#include "sim/broker_service.h"

namespace lq::sim {
namespace {

namespace fs = std::filesystem;

// mkdtemp gives each test a fresh directory, and the destructor removes it together with its
// contents.
struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/lq-journal-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
};

// Reads the whole file in binary mode, so the bytes come back unchanged for layout checks and
// damage.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
// Truncates and rewrites the file, replacing the journal or snapshot with the given bytes.
void writeAll(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes; }

// Opens a journal over dir, which recovers what is already there, then appends the records and
// syncs. It returns only the records recovered at open, that is, those written before this call.
std::vector<std::string> writeRecords(const fs::path& dir, std::initializer_list<std::string> records) {
    BrokerJournal j;
    BrokerJournal::Recovered rec;
    EXPECT_EQ(j.open(dir, rec), "");
    for (const auto& r : records) j.append(r);
    EXPECT_EQ(j.sync(), "");
    return rec.records;
}

// Fixes the byte layout on disk, so a change to the format fails here.
TEST(BrokerJournal, RecordLayoutIsPinned) {
    // CRC-32C check value.
    EXPECT_EQ(crc32c("123456789"), 0xE3069283u);
    TempDir d;
    writeRecords(d.path, {"abc"});
    // A journal that has never been compacted writes generation 1 to journal-1.log.
    const std::string bytes = readAll(d.path / "journal-1.log");
    // The file holds a 16-byte header, then for each record an 8-byte header (length, then
    // checksum) followed by the payload.
    const std::string expected =
        std::string("LQBJRNL1") + std::string("\x01\0\0\0\0\0\0\0", 8) +  // magic, generation 1
        std::string("\x03\0\0\0", 4) +                                    // payload length
        std::string("\xB7\x3F\x4B\x36", 4) +                              // CRC-32C("abc") = 0x364B3FB7
        "abc";
    EXPECT_EQ(bytes, expected);
}

// The second writeRecords continues the same file after the two recovered records, so all three
// come back in order.
TEST(BrokerJournal, RecordsComeBackInOrderAcrossRestarts) {
    TempDir d;
    writeRecords(d.path, {"one", "two"});
    writeRecords(d.path, {"three"});
    BrokerJournal j;
    BrokerJournal::Recovered rec;
    ASSERT_EQ(j.open(d.path, rec), "");
    EXPECT_EQ(rec.records, (std::vector<std::string>{"one", "two", "three"}));
    // No snapshot was ever written, so none is recovered.
    EXPECT_FALSE(rec.snapshot);
}

TEST(BrokerJournal, ATornTailIsCutAndDamageInTheMiddleRefusesTheStart) {
    // For refused cases, records stays empty because open returns an error and nothing is checked
    // but the message.
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        std::vector<std::string> records;  // empty + refused below
        bool refused;
        const char* message;               // in the log line or the error
    };
    // Records "first" (16+8+5 = at 16), "second" (at 29), "third" (at 43), file length 56.
    const Case cases[] = {
        {"last record cut short", [](std::string& b) { b.resize(b.size() - 2); }, {"first", "second"}, false,
         "last record cut short at offset 43"},
        {"only part of the last header", [](std::string& b) { b.resize(46); }, {"first", "second"}, false,
         "record header cut short at offset 43"},
        {"last record's bytes garbled", [](std::string& b) { b[b.size() - 1] ^= 0x55; }, {"first", "second"}, false,
         "last record fails its checksum at offset 43"},
        {"a middle record garbled", [](std::string& b) { b[29 + 8] ^= 0x55; }, {}, true, "damaged record at offset 29"},
        {"a middle length impossible", [](std::string& b) { b[29 + 3] = '\x7f'; }, {}, true, "damaged record at offset 29"},
    };
    // Every case writes the same three records into a fresh directory, so the offsets in the
    // comment above hold. "first" runs 16 + 8 + 5 = 29, "second" runs 29 + 8 + 6 = 43, and "third"
    // runs 43 + 8 + 5 = 56.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        writeRecords(d.path, {"first", "second", "third"});
        std::string bytes = readAll(d.path / "journal-1.log");
        // This check keeps the hard-coded offsets honest before any damage is applied.
        ASSERT_EQ(bytes.size(), 56u);
        // resize(46) keeps only 3 of the third record's 8 header bytes. b[29 + 8] is the first
        // payload byte of "second", and b[29 + 3] is the top byte of its length, which makes the
        // length run past the file.
        c.damage(bytes);
        writeAll(d.path / "journal-1.log", bytes);
        BrokerJournal j;
        BrokerJournal::Recovered rec;
        std::string logged;
        // Cut tails are reported through the log callback and open still succeeds. Damage before
        // the last record comes back as the returned error.
        const std::string error = j.open(d.path, rec, [&](const std::string& l) { logged += l; });
        if (c.refused) {
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
            continue;
        }
        ASSERT_EQ(error, "");
        EXPECT_EQ(rec.records, c.records);
        EXPECT_NE(logged.find(c.message), std::string::npos) << logged;
        // The cut is permanent, and the journal goes on after the last whole record.
        j.append("fourth");
        ASSERT_EQ(j.sync(), "");
        BrokerJournal again;
        BrokerJournal::Recovered rec2;
        ASSERT_EQ(again.open(d.path, rec2), "");
        auto expected = c.records;
        expected.push_back("fourth");
        EXPECT_EQ(rec2.records, expected);
    }
}

// After writeSnapshot, journal-1 is gone, journal-2 holds only what came later, and recovery gives
// the snapshot plus those records.
TEST(BrokerJournal, SnapshotsCompactTheJournal) {
    TempDir d;
    {
        BrokerJournal j;
        BrokerJournal::Recovered rec;
        ASSERT_EQ(j.open(d.path, rec), "");
        j.append("a");
        j.append("b");
        // The snapshot covers "a" and "b", so the count of records since the snapshot drops to
        // zero.
        ASSERT_EQ(j.writeSnapshot("STATE-AB"), "");
        EXPECT_EQ(j.recordsSinceSnapshot(), 0u);
        j.append("c");
        ASSERT_EQ(j.sync(), "");
    }
    EXPECT_FALSE(fs::exists(d.path / "journal-1.log"));
    EXPECT_TRUE(fs::exists(d.path / "journal-2.log"));
    BrokerJournal j;
    BrokerJournal::Recovered rec;
    ASSERT_EQ(j.open(d.path, rec), "");
    ASSERT_TRUE(rec.snapshot);
    EXPECT_EQ(*rec.snapshot, "STATE-AB");
    EXPECT_EQ(rec.records, std::vector<std::string>{"c"});

    // A journal the snapshot already holds (a crash between the rename and the removal) is skipped.
    writeAll(d.path / "journal-1.log", "leftover");
    BrokerJournal k;
    BrokerJournal::Recovered rec2;
    ASSERT_EQ(k.open(d.path, rec2), "");
    EXPECT_EQ(rec2.records, std::vector<std::string>{"c"});

    // A damaged snapshot refuses the start.
    std::string snap = readAll(d.path / "snapshot");
    // Flipping the lowest bit of the last byte is enough to be noticed.
    snap[snap.size() - 1] ^= 1;
    writeAll(d.path / "snapshot", snap);
    BrokerJournal m;
    BrokerJournal::Recovered rec3;
    // The error must name the snapshot, so the cause of the refused start is clear.
    EXPECT_NE(m.open(d.path, rec3).find("snapshot"), std::string::npos);
}

// The round trip is checked by encoding again and comparing bytes, which covers every field
// without listing them.
TEST(BrokerJournal, RequestsRoundTripAndForeignRecordsAreRefused) {
    Request r;
    r.kind = RequestKind::Insert;
    r.time = 1710468000;
    r.account = "A1";
    r.order.instrument = "cu2405";
    r.order.side = Side::Sell;
    r.order.offset = Offset::CloseToday;
    r.order.type = OrderType::FOK;
    r.order.price = 70120;
    r.order.volume = 3;
    const auto back = decodeRequest(encodeRequest(r));
    ASSERT_TRUE(back);
    EXPECT_EQ(encodeRequest(*back), encodeRequest(r));
    // A wrong leading byte, one trailing extra byte and an empty string must all fail to decode.
    EXPECT_FALSE(decodeRequest("\x01garbage"));
    EXPECT_FALSE(decodeRequest(encodeRequest(r) + "x"));
    EXPECT_FALSE(decodeRequest(""));
}

}  // namespace
}  // namespace lq::sim
