// What the key table's search learns is kept once per driver folder (by its
// device and inode, and the key count) for all of a process's connections,
// while any holds it, and is used from their threads at once. Built under
// ThreadSanitizer too (scripts/build tsan).
#include "key_table_cache.h"
#include "four_char_code.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

using orvex::platform::applesmc::KeyInfo;
using orvex::platform::applesmc::KeyTableCache;
using orvex::smc::keyCode;

namespace {

// Lays out two folders and a symbolic link to the first, so the tests can reach one inode by
// several paths and compare it with a different one.
class KeyTableCacheTest : public orvex::test::ScratchFolder {
protected:
    void SetUp() override {
        std::filesystem::create_directories(device_);
        std::filesystem::create_directories(dir_ / "other");
        std::filesystem::create_directory_symlink(device_, dir_ / "link");
    }
    // Built from the base class's dir_, which is ready by then because a base is constructed
    // before the members of a derived class.
    std::string device_ = (dir_ / "applesmc.768").string();
};

TEST_F(KeyTableCacheTest, OnePerFolderAndKeyCountWhateverThePathWhileHeld) {
    auto cache = KeyTableCache::forFolder(device_, 3);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(KeyTableCache::forFolder((dir_ / "link").string(), 3), cache);
    EXPECT_EQ(KeyTableCache::forFolder(device_ + "/.", 3), cache);
    EXPECT_NE(KeyTableCache::forFolder(device_, 4), cache);
    EXPECT_NE(KeyTableCache::forFolder((dir_ / "other").string(), 3), cache);
    EXPECT_EQ(KeyTableCache::forFolder((dir_ / "absent").string(), 3), nullptr);

    // The name and the information arrive in separate calls, and find() joins them under the key's
    // code.
    cache->rememberName(1, keyCode("TC0D"));
    cache->rememberInfo(keyCode("TC0D"), {2, keyCode("sp78")});
    cache->rememberAbsent(keyCode("AAAA"));
    auto again = KeyTableCache::forFolder(device_, 3);
    EXPECT_EQ(again->nameAt(1), keyCode("TC0D"));
    auto key = again->find(keyCode("TC0D"));
    ASSERT_TRUE(key);
    EXPECT_EQ(key->index, 1u);
    ASSERT_TRUE(key->info);
    EXPECT_EQ(key->info->size, 2u);
    // find() has three answers: nothing when the key was never looked up, an entry without an
    // index when it is known to be absent, and an entry with an index when it was found.
    auto absent = again->find(keyCode("AAAA"));
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent->index);
    EXPECT_FALSE(again->find(keyCode("BBBB")));
    // Absent stays absent only until a search finds the key.
    again->rememberName(0, keyCode("AAAA"));
    // An empty optional never equals 0u, so this also proves that an index is there.
    EXPECT_EQ(again->find(keyCode("AAAA"))->index, 0u);

    // Both holders must let go, since either one alone would keep the cache and its names alive.
    cache.reset();
    again.reset();
    EXPECT_FALSE(KeyTableCache::forFolder(device_, 3)->nameAt(1)) << "kept with no connection holding it";
}

TEST_F(KeyTableCacheTest, ThreadsShareOneAndLoseNothing) {
    constexpr unsigned kThreads = 8, kKeys = 256;
    std::vector<std::shared_ptr<KeyTableCache>> seen(kThreads);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            auto cache = KeyTableCache::forFolder(device_, kKeys);
            for (unsigned i = 0; i < kKeys; ++i) {
                // Thread t writes the indexes whose remainder by 8 is t, so thread 3 fills 3, 11,
                // 19 and so on, 32 in all. For the other indexes it reads whatever their writers
                // have stored so far.
                if (i % kThreads == t) {
                    cache->rememberName(i, 0x10000 + i);
                    cache->rememberInfo(0x10000 + i, {i, keyCode("ui8 ")});
                } else if (auto name = cache->nameAt(i)) {
                    EXPECT_EQ(*name, 0x10000 + i);
                    auto key = cache->find(*name);
                    // Only the index is checked here: the writer stores the information after the
                    // name, so a reader may come in between the two.
                    ASSERT_TRUE(key && key->index);
                    EXPECT_EQ(*key->index, i);
                }
            }
            // Each thread fills its own slot of a vector sized beforehand, so no lock is needed.
            // The slot also keeps the cache held after the thread ends.
            seen[t] = std::move(cache);
        });
    }
    for (auto &thread : threads) thread.join();
    for (const auto &cache : seen) EXPECT_EQ(cache, seen[0]);
    for (unsigned i = 0; i < kKeys; ++i) {
        EXPECT_EQ(seen[0]->nameAt(i), 0x10000 + i);
        auto key = seen[0]->find(0x10000 + i);
        ASSERT_TRUE(key && key->info);
        EXPECT_EQ(key->info->size, i);
    }
}

}  // namespace
