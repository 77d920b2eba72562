// A writer follows a link as the kernel's protected_symlinks rule would: in a
// sticky folder that anyone may write, only a link of the caller's own or of
// the folder's owner; every link on the way is held to it, at the end of the
// path, in a chain, and among its folders.
#include "followable_link.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "as_user.h"
#include "atomic_replace.h"
#include "link_target.h"
#include "planted_link.h"
#include "requirements.h"
#include "scratch_folder.h"
#include "stand_in_fixture.h"

namespace orvex::files {
namespace {

namespace fs = std::filesystem;
using test::kAnotherUser;
using test::kNobody;
using test::readFile;
using test::writeFile;

constexpr uid_t kRoot = 0;

class FollowableLink : public test::ScratchFolder {
protected:
    void SetUp() override {
        REQUIRE_ROOT_TO_SWITCH_USER();
        // Every user may reach the cases; the data folder takes anyone's
        // temporary file, so only the link decides.
        ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
        ASSERT_EQ(test::makeFolder(data_, 0777, kRoot), "");
        writeFile(target_, "old\n");
        ASSERT_EQ(chmod(target_.c_str(), 0600), 0);
    }

    // What replaceFile says when `caller` writes through `path`, after
    // checkReplaceable has said the same.
    std::string writeAs(uid_t caller, const fs::path &path) {
        auto write = [&] {
            std::string checked = checkReplaceable(path);
            std::string replaced = replaceFile(path, "new\n");
            return checked == replaced ? replaced : "check said \"" + checked + "\", write \"" + replaced + "\"";
        };
        return caller == kRoot ? test::fromChild(write) : test::asUser(caller, write);
    }

    fs::path data_ = dir_ / "data", target_ = data_ / "smc.prom";
};

// The rule's every branch, with the link as the path's last name.
TEST_F(FollowableLink, LinkInAFolderIsFollowedOnlyAsTheKernelWould) {
    struct Case {
        const char *name;
        mode_t folderMode;
        uid_t folderOwner, linkOwner, caller;
        bool followed;
    };
    const Case cases[] = {
        {"another's link in a sticky folder open to all", 01777, kRoot, kNobody, kRoot, false},
        {"the caller's link there", 01777, kRoot, kRoot, kRoot, true},
        {"the folder owner's link there", 01777, kNobody, kNobody, kRoot, true},
        {"a third user's link in another's sticky folder", 01777, kNobody, kAnotherUser, kRoot, false},
        {"another's link in a sticky folder only its group may write", 01775, kRoot, kNobody, kRoot, true},
        {"another's link in a folder open to all but not sticky", 0777, kRoot, kNobody, kRoot, true},
        {"as nobody: its own link in root's sticky folder", 01777, kRoot, kNobody, kNobody, true},
        {"as nobody: root's link in root's sticky folder", 01777, kRoot, kRoot, kNobody, true},
        {"as nobody: a third user's link there", 01777, kRoot, kAnotherUser, kNobody, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::path folder = dir_ / ("case" + std::to_string(n++)), link = folder / "smc.prom";
        ASSERT_EQ(test::makeFolder(folder, c.folderMode, c.folderOwner), "");
        ASSERT_EQ(test::plantLink(target_, link, c.linkOwner), "");

        EXPECT_EQ(writeAs(c.caller, link), c.followed ? "" : linkRefusal(link, link));
        EXPECT_EQ(readFile(target_), c.followed ? "new\n" : "old\n");
        EXPECT_EQ(namesIn(data_), std::vector<std::string>{"smc.prom"});
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{"smc.prom"});
        EXPECT_TRUE(fs::is_symlink(link));
        writeFile(target_, "old\n");
    }
}

// Each link on the way is checked in its own folder: the one refused is
// named, with the path given.
TEST_F(FollowableLink, EveryLinkOnTheWayIsHeldToTheRule) {
    const fs::path open = dir_ / "open", sticky = dir_ / "sticky";
    ASSERT_EQ(test::makeFolder(open, 0755, kRoot), "");
    ASSERT_EQ(test::makeFolder(sticky, 01777, kRoot), "");
    struct Case {
        const char *name;
        std::function<void()> make;
        fs::path given, refused;  // refused empty: followed to the target
    };
    const Case cases[] = {
        {"root's link to another's in the sticky folder",
         [&] {
             ASSERT_EQ(test::plantLink(sticky / "second", open / "first", kRoot), "");
             ASSERT_EQ(test::plantLink(target_, sticky / "second", kNobody), "");
         },
         open / "first", sticky / "second"},
        {"the same chain with root's own link in the sticky folder",
         [&] {
             ASSERT_EQ(test::plantLink("../sticky/second", open / "first", kRoot), "");
             ASSERT_EQ(test::plantLink(target_, sticky / "second", kRoot), "");
         },
         open / "first",
         {}},
        {"another's folder link on the way to the file",
         [&] { ASSERT_EQ(test::plantLink(data_, sticky / "sub", kNobody), ""); }, sticky / "sub" / "smc.prom",
         sticky / "sub"},
        {"another's folder link reached by a link",
         [&] {
             ASSERT_EQ(test::plantLink("../sticky/sub/smc.prom", open / "first", kRoot), "");
             ASSERT_EQ(test::plantLink(data_, sticky / "sub", kNobody), "");
         },
         open / "first", sticky / "sub"},
        {"root's folder link on the way",
         [&] { ASSERT_EQ(test::plantLink(data_, sticky / "sub", kRoot), ""); },
         sticky / "sub" / "smc.prom",
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        EXPECT_EQ(writeAs(kRoot, c.given), c.refused.empty() ? "" : linkRefusal(c.refused, c.given));
        EXPECT_EQ(readFile(target_), c.refused.empty() ? "new\n" : "old\n");
        EXPECT_EQ(namesIn(data_), std::vector<std::string>{"smc.prom"});
        for (const fs::path &folder : {open, sticky})
            for (const std::string &name : namesIn(folder)) fs::remove(folder / name);
        writeFile(target_, "old\n");
    }
}

// A new file is not made through another's link either, whether the link
// dangles or leads to a folder where the file would go.
TEST_F(FollowableLink, NoNewFileThroughARefusedLink) {
    const fs::path sticky = dir_ / "sticky";
    ASSERT_EQ(test::makeFolder(sticky, 01777, kRoot), "");
    ASSERT_EQ(test::plantLink(data_ / "new.prom", sticky / "dangling", kNobody), "");
    ASSERT_EQ(test::plantLink(data_, sticky / "sub", kNobody), "");
    EXPECT_EQ(writeAs(kRoot, sticky / "dangling"), linkRefusal(sticky / "dangling", sticky / "dangling"));
    EXPECT_EQ(writeAs(kRoot, sticky / "sub" / "new.prom"), linkRefusal(sticky / "sub", sticky / "sub" / "new.prom"));
    EXPECT_EQ(namesIn(data_), std::vector<std::string>{"smc.prom"});
}

// The walk keeps what the kernel's own gives: "." and ".." are walked, a
// path through a file is no folder, and the links' folder walk keeps the
// last name as it is.
TEST_F(FollowableLink, WalkResolvesAsTheKernelDoes) {
    ASSERT_EQ(test::makeFolder(dir_ / "links", 0755, kRoot), "");
    ASSERT_EQ(test::plantLink("../data", dir_ / "links" / "data", kRoot), "");
    ASSERT_EQ(test::plantLink("data/smc.prom", dir_ / "links" / "prom", kRoot), "");

    LinkTarget target = followLinks((dir_ / "links" / "." / "prom").string());
    EXPECT_EQ(target.error, "");
    EXPECT_EQ(target.path, target_.string());
    EXPECT_TRUE(target.exists);
    EXPECT_EQ(followLinks((dir_ / "links" / "data" / ".." / "data" / "smc.prom").string()).path, target_.string());
    EXPECT_EQ(followLinks((target_ / "x").string()).error,
              "cannot use " + (target_ / "x").string() + ": " + std::strerror(ENOTDIR));
    EXPECT_EQ(followLinks((target_ / ".." / "smc.prom").string()).error,
              "cannot use " + (target_ / ".." / "smc.prom").string() + ": " + std::strerror(ENOTDIR));

    LinkTarget kept = followFolderLinks((dir_ / "links" / "data").string());
    EXPECT_EQ(kept.error, "");
    EXPECT_EQ(kept.path, (dir_ / "links" / "data").string());
    EXPECT_TRUE(S_ISLNK(kept.status.st_mode));
    EXPECT_EQ(followFolderLinks((dir_ / "links" / "data" / "smc.prom").string()).path, target_.string());
    EXPECT_EQ(followFolderLinks("/").path, "/");
}

}  // namespace
}  // namespace orvex::files
