// Terrain tile index: finding the sixteen tile blocks in pfpdata.idx.
#include "korvex/tile_index.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace {

using test_support::Bytes;

const char* const kNames[16] = {
    "T_CST_LD", "T_CLR_LD", "T_RD_LD",  "T_RIV_LD", "T_BCH_LD", "T_RF_LD",  "T_CTY_LD", "T_ISL_LD",
    "T_MNT_LD", "T_FRT_LD", "T_LAK_LD", "T_DES_LD", "T_FRM_LD", "T_DMT_LD", "T_SF1_LD", "T_SF2_LD"};

struct Record {
    std::string name;
    int offset;
    int byte15 = 0xEE;
};

Bytes index_file(const std::vector<Record>& records) {
    Bytes bytes = {'I', 'D', 'X', '0'};
    for (const auto& r : records) {
        Bytes record(16, 0);
        for (std::size_t i = 0; i < r.name.size() && i < 12; ++i)
            record[i] = static_cast<std::uint8_t>(r.name[i]);
        record[12] = r.offset & 0xFF;
        record[13] = (r.offset >> 8) & 0xFF;
        record[14] = (r.offset >> 16) & 0xFF;
        record[15] = static_cast<std::uint8_t>(r.byte15);
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    return bytes;
}

// All sixteen sets, set i at offset 1000 * (i + 1).
std::vector<Record> all_sets() {
    std::vector<Record> records;
    for (int i = 0; i < 16; ++i)
        records.push_back({kNames[i], 1000 * (i + 1)});
    return records;
}

// Every call fills the offsets of the case: they hold another index's offsets before it.
class TileIndex : public ::testing::Test {
  protected:
    int find(const Bytes& bytes) {
        offsets_.fill(0x5A5A5A);
        return korvex::find_tile_blocks(bytes, offsets_);
    }
    int read() {
        offsets_.fill(0x5A5A5A);
        return korvex::read_tile_index(offsets_);
    }
    korvex::TileBlockOffsets offsets_;
};

TEST_F(TileIndex, FindsAllSixteenSetsInAnyOrder) {
    auto records = all_sets();
    std::reverse(records.begin(), records.end());
    records.insert(records.begin() + 3, {"T_XYZ_LD", 77});  // other names between them
    records[0].offset = 0x010203;
    ASSERT_EQ(find(index_file(records)), korvex::kTileIndexRead);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(offsets_[i], 1000 * (i + 1)) << kNames[i];
    EXPECT_EQ(offsets_[15], 0x010203);
}

TEST_F(TileIndex, OffsetIsThreeLittleEndianBytes) {
    auto records = all_sets();
    records[4] = {"T_BCH_LD", 0x011234, 0xFF};  // byte 15 plays no part
    ASSERT_EQ(find(index_file(records)), 0);
    EXPECT_EQ(offsets_[4], 70196);
}

TEST_F(TileIndex, NamesCompareOverTheSetNameOnly) {
    auto records = all_sets();
    records[2].name = "T_RD_LDX";      // 7-character name with a further character
    records[5].name = "T_RF_LD_LONG";  // fills the whole 12-byte field
    ASSERT_EQ(find(index_file(records)), 0);
    EXPECT_EQ(offsets_[2], 3000);
    EXPECT_EQ(offsets_[5], 6000);
}

TEST_F(TileIndex, FirstMatchWithANonzeroOffsetWins) {
    auto records = all_sets();
    records.insert(records.begin(), {"T_MNT_LD", 0});     // offset 0: no match
    records.insert(records.begin(), {"T_CLR_LD", 4242});  // earlier of two
    ASSERT_EQ(find(index_file(records)), 0);
    EXPECT_EQ(offsets_[1], 4242);
    EXPECT_EQ(offsets_[8], 9000);
}

TEST_F(TileIndex, FirstMissingSetDecidesTheResult) {
    struct Case {
        const char* name;
        Bytes bytes;
        int result;
    };
    auto without = [](std::vector<int> missing) {
        std::vector<Record> records;
        for (int i = 0; i < 16; ++i)
            if (std::find(missing.begin(), missing.end(), i) == missing.end())
                records.push_back({kNames[i], 100 + i});
        return index_file(records);
    };
    auto only_zero_offsets = all_sets();
    only_zero_offsets[7].offset = 0;
    const Case cases[] = {
        {"no T_CLR_LD", without({1}), 11},
        {"no T_CST_LD, whatever else is missing", without({0, 1, 9}), 10},
        {"no T_SF2_LD", without({15}), 25},
        {"T_ISL_LD only with offset 0", index_file(only_zero_offsets), 17},
        {"empty file", {}, 10},
        {"four bytes, no record", {1, 2, 3, 4}, 10},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(find(c.bytes), c.result) << c.name;
        // The missing set and every later one: 0, as if the sets were searched in order.
        for (int set = c.result - korvex::kTileIndexSetMissing; set < 16; ++set)
            EXPECT_EQ(offsets_[set], 0) << c.name << ", set " << set;
    }
}

TEST_F(TileIndex, ShortLastRecordIsExaminedOnlyWithItsOffsetBytes) {
    auto records = all_sets();
    records.pop_back();
    Bytes bytes = index_file(records);
    const Bytes last = index_file({{"T_SF2_LD", 0x123456}});
    struct Case {
        std::size_t bytes_present;
        int result;
    } cases[] = {{16, 0}, {15, 0}, {14, 25}, {8, 25}};
    for (const auto& c : cases) {
        Bytes cut = bytes;
        cut.insert(cut.end(), last.begin() + 4,
                   last.begin() + 4 + static_cast<long>(c.bytes_present));
        EXPECT_EQ(find(cut), c.result) << c.bytes_present << " bytes of the last record";
    }
}

TEST_F(TileIndex, ReadsPfpdataIdxFromTheWorkingFolder) {
    test_support::ScratchDir dir;
    test_support::ScopedCwd cwd(dir.path());
    EXPECT_EQ(read(), korvex::kTileIndexUnreadable);  // missing
    std::filesystem::create_directory(dir / "pfpdata.idx");
    EXPECT_EQ(read(), korvex::kTileIndexUnreadable);  // a directory
    std::filesystem::remove(dir / "pfpdata.idx");
    test_support::write_file(dir / "pfpdata.idx", index_file(all_sets()));
    EXPECT_EQ(read(), korvex::kTileIndexRead);
    EXPECT_EQ(offsets_[15], 16000);
}

// pfpdata.idx is read in pieces of 64 KiB: files of several pieces, with the sixteen sets
// after thousands of other records and the last one cut short just past a piece's end, give
// what find_tile_blocks finds in their bytes; so does a pipe in place of the file.
TEST_F(TileIndex, ReadingInPiecesFindsWhatTheBytesHold) {
    constexpr int kRecordsPerPiece = 65536 / 16;
    struct Case {
        const char* name;
        int filler;      // records of another name before the sets
        int last_bytes;  // bytes of the last set's record present
        bool through_a_pipe = false;
    } cases[] = {
        {"sets end a piece, whole", kRecordsPerPiece - 16, 16},
        {"last record alone in the next piece, 15 bytes", kRecordsPerPiece - 15, 15},
        {"last record alone in the next piece, 14 bytes", kRecordsPerPiece - 15, 14},
        {"sets across a piece boundary, third piece", 2 * kRecordsPerPiece - 7, 15},
        {"a pipe", 3 * kRecordsPerPiece + 5, 15, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Record> records(static_cast<std::size_t>(c.filler), Record{"T_OTHER", 5});
        records.push_back({kNames[3], 0});  // offset 0: passed over
        const auto sets = all_sets();
        records.insert(records.end(), sets.begin(), sets.end());
        Bytes bytes = index_file(records);
        bytes.resize(bytes.size() - 16 + static_cast<std::size_t>(c.last_bytes));
        const int found = find(bytes);
        const korvex::TileBlockOffsets offsets = offsets_;
        EXPECT_EQ(found, c.last_bytes >= 15 ? korvex::kTileIndexRead : 25);

        test_support::ScratchDir dir;
        test_support::ScopedCwd cwd(dir.path());
        std::thread writer;
        if (c.through_a_pipe) {
            ASSERT_EQ(mkfifo("pfpdata.idx", 0600), 0);
            writer = std::thread([&] { test_support::write_file(dir / "pfpdata.idx", bytes); });
        } else {
            test_support::write_file(dir / "pfpdata.idx", bytes);
        }
        EXPECT_EQ(read(), found);
        if (writer.joinable()) writer.join();
        EXPECT_EQ(offsets_, offsets);
    }
}

// A real index holds a few hundred records: a pfpdata.idx of more than 1 MiB is refused
// as soon as that much has been read, the sets found before it forgotten, whatever stands
// there: a file one byte too long with every set at its start, a device that never ends, a
// sparse file of 8 GiB, a pipe. One of exactly 1 MiB, the sets at its end, is read.
TEST_F(TileIndex, FilesOfMoreThanOneMegabyteRefused) {
    constexpr std::size_t kMiB = 1 << 20;
    const Bytes sets = index_file(all_sets());
    Bytes one_mib =
        index_file(std::vector<Record>((kMiB - sets.size()) / 16, Record{"T_OTHER", 5}));
    one_mib.insert(one_mib.end(), sets.begin() + 4, sets.end());
    one_mib.resize(kMiB, 0);
    Bytes one_byte_more = sets;
    one_byte_more.resize(kMiB + 1, 0);
    struct Case {
        const char* name;
        const Bytes* bytes = nullptr;  // else
        const char* device = nullptr;
        long long sparse_size = 0;
        bool through_a_pipe = false;
        int result = korvex::kTileIndexTooLarge;
    } cases[] = {
        {"exactly 1 MiB", &one_mib, nullptr, 0, false, korvex::kTileIndexRead},
        {"1 MiB and one byte", &one_byte_more},
        {"/dev/zero", nullptr, "/dev/zero"},
        {"a sparse file of 8 GiB", &sets, nullptr, 8LL << 30},
        {"1 MiB and one byte through a pipe", &one_byte_more, nullptr, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ScratchDir dir;
        test_support::ScopedCwd cwd(dir.path());
        std::thread writer;
        if (c.device != nullptr) {
            std::filesystem::create_symlink(c.device, "pfpdata.idx");
        } else if (c.through_a_pipe) {
            ASSERT_EQ(mkfifo("pfpdata.idx", 0600), 0);
            // The reader stops early: the writer's end then breaks, which it ignores.
            writer = std::thread([&] {
                sigset_t pipe_signal;
                sigemptyset(&pipe_signal);
                sigaddset(&pipe_signal, SIGPIPE);
                pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
                try {
                    test_support::write_file(dir / "pfpdata.idx", *c.bytes);
                } catch (const std::exception&) {
                }
            });
        } else {
            test_support::write_file(dir / "pfpdata.idx", *c.bytes);
            if (c.sparse_size > 0) std::filesystem::resize_file("pfpdata.idx", c.sparse_size);
        }
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(read(), c.result);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
        if (writer.joinable()) writer.join();
        EXPECT_EQ(offsets_[0], c.result == korvex::kTileIndexRead ? 1000 : 0);
    }
}

}  // namespace
