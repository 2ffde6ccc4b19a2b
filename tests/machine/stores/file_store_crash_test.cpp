// SPDX-License-Identifier: GPL-2.0-or-later
// A save cut short at every one of its steps, by a failing call or by a kill: the record is
// always the old block or the new one.
#include <gtest/gtest.h>

#include <sstream>

#include "machine/pc/machine.hpp"
#include "machine/stores/file_store.hpp"
#include "machine/stores/file_store_faults.hpp"

namespace zemvo::testing {
namespace {

const Block old_block = patterned_block(10);
const Block new_block = patterned_block(20);

// A block goes out in pieces of this many bytes, so that a save can be cut inside its data.
constexpr std::size_t piece_bytes = 100;

// The calls of one clean save, in order, with the place of the rename among them: before it
// the record is the old one, after it the new one.
struct SaveSteps {
    std::vector<std::string> names;
    std::size_t rename_step = 0;
};

SaveSteps clean_save_steps(bool with_old_record) {
    TempFolder folder;
    const std::string path = folder.file("scores");
    if (with_old_record) {
        write_file(path, old_block);
    }
    FaultyCalls calls;
    calls.write_piece_bytes = piece_bytes;
    if (!FileBlockStore(path, calls).write_block(new_block)) {
        throw std::runtime_error("a clean save failed");
    }
    SaveSteps steps{calls.steps, 0};
    steps.rename_step = static_cast<std::size_t>(
        std::find(steps.names.begin(), steps.names.end(), "rename") - steps.names.begin());
    return steps;
}

// What each call reports when it fails: a full disk for the calls that put data on it
// (some file systems report it only at the flush or the close), a refusal for the rest.
int error_for(const std::string& call) {
    if (call == "write" || call == "fsync" || call == "close") {
        return ENOSPC;
    }
    return call == "rename" ? EXDEV : EACCES;
}

// The temporary file of a save of "scores" cut short: ".scores.zemvo-save." and six random
// characters.
bool is_leftover_temp(const std::string& name) {
    const std::string prefix = ".scores.zemvo-save.";
    return name.rfind(prefix, 0) == 0 && name.size() == prefix.size() + 6;
}

TEST(FileStoreCrash, AFailureAtEveryStepLeavesTheOldRecordOrTheNew) {
    for (const bool with_old : {true, false}) {
        const SaveSteps steps = clean_save_steps(with_old);
        ASSERT_LT(steps.rename_step, steps.names.size());
        ASSERT_GE(std::count(steps.names.begin(), steps.names.end(), "write"), 6)
            << "the block should go out in pieces";
        for (std::size_t k = 0; k < steps.names.size(); ++k) {
            const std::string& call = steps.names[k];
            SCOPED_TRACE((with_old ? "over a record, " : "no record yet, ") + std::string("step ") +
                         std::to_string(k) + ": " + call);
            TempFolder folder;
            const std::string path = folder.file("scores");
            if (with_old) {
                write_file(path, old_block);
            }
            FaultyCalls calls;
            calls.write_piece_bytes = piece_bytes;
            calls.fail_at(k, error_for(call));
            const bool saved = FileBlockStore(path, calls).write_block(new_block);

            // Past the rename only the flush of the folder is left, and the new record
            // stands whether or not that works.
            EXPECT_EQ(saved, k > steps.rename_step);
            if (saved) {
                EXPECT_EQ(read_file(path), bytes_of(new_block));
                EXPECT_EQ(folder.names(), std::vector<std::string>{"scores"});
            } else if (with_old) {
                EXPECT_EQ(read_file(path), bytes_of(old_block));
                EXPECT_EQ(folder.names(), std::vector<std::string>{"scores"});
            } else {
                EXPECT_EQ(folder.names(), std::vector<std::string>{});
            }
        }
    }
}

// What this guards against is the kill, the power cut: nothing gets to clean up. The
// save runs in a child that is killed just before each of its calls in turn; a leftover
// temporary file is harmless (the next save removes it), a torn record is not.
TEST(FileStoreCrash, AKillAtEveryStepLeavesTheOldRecordOrTheNew) {
    for (const bool with_old : {true, false}) {
        const SaveSteps steps = clean_save_steps(with_old);
        for (std::size_t k = 0; k <= steps.names.size(); ++k) {
            SCOPED_TRACE((with_old ? "over a record, " : "no record yet, ") +
                         std::string("killed before step ") + std::to_string(k) + ": " +
                         (k < steps.names.size() ? steps.names[k] : "(after the save)"));
            TempFolder folder;
            const std::string path = folder.file("scores");
            if (with_old) {
                write_file(path, old_block);
            }
            const ChildEnd end = run_in_child([&] {
                FaultyCalls calls;
                calls.write_piece_bytes = piece_bytes;
                calls.kill_at(k);
                return FileBlockStore(path, calls).write_block(new_block) ? 0 : 1;
            });
            if (k < steps.names.size()) {
                ASSERT_EQ(end.signal, SIGKILL);
            } else {
                ASSERT_TRUE(end.exited && end.code == 0);
            }

            const bool renamed = k > steps.rename_step;
            Block block{};
            const bool readable = FileBlockStore(path).read_block(block);
            if (renamed) {
                ASSERT_TRUE(readable);
                EXPECT_EQ(block, new_block);
            } else if (with_old) {
                ASSERT_TRUE(readable);
                EXPECT_EQ(block, old_block);
            } else {
                EXPECT_FALSE(fs::exists(path));
            }
            for (const std::string& name : folder.names()) {
                EXPECT_TRUE(name == "scores" || is_leftover_temp(name)) << name;
            }
            // The next save goes through whatever the kill left behind, and clears it away:
            // killed saves do not pile up their temporary files.
            ASSERT_TRUE(FileBlockStore(path).write_block(patterned_block(30)));
            EXPECT_EQ(read_file(path), bytes_of(patterned_block(30)));
            EXPECT_EQ(folder.names(), std::vector<std::string>{"scores"});
        }
    }
}

TEST(FileStoreCrash, AnInterruptedWriteIsNotAFailure) {
    TempFolder folder;
    const std::string path = folder.file("scores");
    write_file(path, old_block);
    FaultyCalls calls;
    calls.write_piece_bytes = piece_bytes;
    calls.fail_call("write", 2, EINTR);
    EXPECT_TRUE(FileBlockStore(path, calls).write_block(new_block));
    EXPECT_EQ(read_file(path), bytes_of(new_block));
}

// A write that takes no bytes and reports no error (a device gone strange) would be tried for
// ever; it fails the save instead.
TEST(FileStoreCrash, AWriteThatTakesNothingFailsTheSave) {
    class Stuck final : public FileCalls {
    public:
        ssize_t write(int, const void*, size_t) override { return 0; }
    };
    TempFolder folder;
    const std::string path = folder.file("scores");
    write_file(path, old_block);
    Stuck calls;
    EXPECT_FALSE(FileBlockStore(path, calls).write_block(new_block));
    EXPECT_EQ(read_file(path), bytes_of(old_block));
    EXPECT_EQ(folder.names(), std::vector<std::string>{"scores"});
}

}  // namespace
}  // namespace zemvo::testing
