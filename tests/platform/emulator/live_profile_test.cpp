// A running reader follows its profile file: a profile rewritten in place
// (`cat new > profile`: truncated, then written in pieces) is never taken
// up half-written; the reader keeps the keys it last read until the file is
// whole again, then takes it up.
#include "live_profile.h"

#include "four_char_code.h"
#include "scratch_folder.h"
#include "stand_in_fixture.h"
#include "text_file.h"
#include "unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace orvex::platform {
namespace {

constexpr int kKeys = 12;

uint32_t keyNumbered(int k) {
    char name[5];
    std::snprintf(name, sizeof name, "K%03d", k);
    return smc::keyCode(name);
}

// Version `v` of a profile of kKeys two-byte keys, each holding v; with the
// "#KEY" line a captured listing begins with (counting kKeys and itself),
// or without it.
std::string version(int v, bool counted) {
    std::string text = "# rewritten in place\n";
    if (counted) text += "  #KEY  [ui32]  (bytes 00 00 00 0d)\n";
    for (int k = 0; k < kKeys; ++k) {
        char line[64];
        std::snprintf(line, sizeof line, "  K%03d  [ui16]  (bytes %02x %02x)\n", k, (v >> 8) & 0xff, v & 0xff);
        text += line;
    }
    return text;
}

// The version every key of `profile` holds; -1 if a key is missing or the
// keys hold different versions.
int versionOf(const Profile &profile) {
    int held = -1;
    for (int k = 0; k < kKeys; ++k) {
        const ProfileKey *key = profile.find(keyNumbered(k));
        if (!key || key->bytes.size() != 2) return -1;
        int value = key->bytes[0] << 8 | key->bytes[1];
        if (k > 0 && value != held) return -1;
        held = value;
    }
    return held;
}

// Rewrites `path` in place as a shell's `>` and a writer do: truncated, then
// `text` in pieces ending at `cuts` (ascending, the last one the whole
// text); `between(written)` runs after the truncation and after each piece.
bool rewriteInPlace(const std::string &path, const std::string &text, const std::vector<size_t> &cuts,
                    const std::function<void(size_t)> &between) {
    files::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (!fd.valid()) return false;
    between(0);
    size_t written = 0;
    for (size_t cut : cuts) {
        if (::write(fd.get(), text.data() + written, cut - written) != static_cast<ssize_t>(cut - written))
            return false;
        written = cut;
        between(written);
    }
    return true;
}

class LiveProfileTest : public test::ScratchFolder {
protected:
    LiveProfileTest() : path_((dir_ / "machine.txt").string()) {}

    // A reader of version 1 that looks at the file at every call.
    void startReader(LiveProfile &live, bool counted) {
        test::writeFile(path_, version(1, counted));
        std::string error;
        ASSERT_TRUE(live.load(path_, error)) << error;
        live.lookAtEveryCall();
        ASSERT_EQ(versionOf(live.current()), 1);
    }

    std::string path_;
};

// Every state a rewrite passes through, one byte more at a time. With the
// "#KEY" line, the reader holds version 1 until the new file holds its last
// key whole, then version 2; without it, a cut after a whole key line reads
// as a shorter profile, but the reader is never left without keys (the
// truncated file, or one holding only its comment, keeps the last table).
// Nothing is said while the rewrite goes on.
TEST_F(LiveProfileTest, ReaderNeverTakesUpARewriteInPlaceBeforeItIsWhole) {
    for (bool counted : {true, false}) {
        SCOPED_TRACE(counted ? "with #KEY" : "without #KEY");
        LiveProfile live;
        startReader(live, counted);
        const std::string text = version(2, counted);
        const size_t lastKeyWhole = text.rfind(')') + 1;
        std::vector<size_t> everyByte;
        for (size_t n = 1; n <= text.size(); ++n) everyByte.push_back(n);
        std::string said = test::capturedStderr([&] {
            ASSERT_TRUE(rewriteInPlace(path_, text, everyByte, [&](size_t written) {
                const Profile &table = live.current();
                if (counted) {
                    ASSERT_EQ(versionOf(table), written >= lastKeyWhole ? 2 : 1) << written << " bytes written";
                } else {
                    ASSERT_GT(table.keys.size(), 1u) << written << " bytes written";
                }
                if (written == 0) {
                    ASSERT_EQ(versionOf(table), 1) << "the truncated file was taken up";
                }
            }));
        });
        EXPECT_EQ(versionOf(live.current()), 2);
        EXPECT_EQ(said, "");
    }
}

// A rewrite in place of as many bytes within one tick of the file system's
// clock leaves size and time stamp as they were (here the stamp is set back
// to make it so): the reader still takes it up, since a file modified this
// recently is read again at each look.
TEST_F(LiveProfileTest, SameSizeRewriteWithinOneTimestampTickIsTakenUp) {
    LiveProfile live;
    startReader(live, true);
    struct stat before {};
    ASSERT_EQ(::stat(path_.c_str(), &before), 0);
    const std::string text = version(2, true);
    ASSERT_EQ(text.size(), static_cast<size_t>(before.st_size));
    ASSERT_TRUE(rewriteInPlace(path_, text, {text.size()}, [](size_t) {}));
    const timespec stamps[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path_.c_str(), stamps, 0), 0);
    EXPECT_EQ(versionOf(live.current()), 2);
}

// A reader in a loop while another thread rewrites the profile in place,
// in three pieces each time, many times over. The writer goes on from each
// state (truncated, each piece, whole) only once the reader has looked at
// the file twice since, so each state has one look that began after it,
// while the reader's looks race the writes themselves. Every table the
// reader sees holds every key at one version, never older than before, and
// it takes up every version once that is whole.
TEST_F(LiveProfileTest, ReaderLoopingThroughRewritesInPlaceSeesEveryKeyEveryTime) {
    constexpr int kRewrites = 300;
    LiveProfile live;
    startReader(live, true);
    std::atomic<bool> writing{true}, reading{true};
    std::atomic<long> looks{0};
    int rewritten = 0, taken = 0, wrong = 0;
    // A state left unchanged for two looks is said once; here every one is.
    test::capturedStderr([&] {
        std::thread reader([&] {
            int last = 1;
            for (bool more = true; more;) {
                more = writing.load();  // one look after the last rewrite
                const int now = versionOf(live.current());
                looks++;
                if (now < last) {
                    wrong = now;
                    break;
                }
                taken += now > last;
                last = now;
            }
            reading = false;
        });
        auto twoLooks = [&](size_t) {
            const long from = looks.load();
            while (reading.load() && looks.load() < from + 2) std::this_thread::yield();
        };
        for (int v = 2; v < 2 + kRewrites; ++v) {
            const std::string text = version(v, true);
            const size_t thirdLine = text.find('\n', text.find('\n', text.find('\n') + 1) + 1) + 1;
            if (!rewriteInPlace(path_, text, {thirdLine, thirdLine + 9, text.size()}, twoLooks)) break;
            ++rewritten;
        }
        writing = false;
        reader.join();
    });
    ASSERT_EQ(rewritten, kRewrites);
    EXPECT_EQ(wrong, 0) << "after " << looks.load() << " looks the reader saw version " << wrong
                        << " (-1: a key missing or keys of two versions)";
    EXPECT_EQ(taken, kRewrites);
    EXPECT_EQ(versionOf(live.current()), 1 + kRewrites);
}

}  // namespace
}  // namespace orvex::platform
