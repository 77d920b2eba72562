// The helper that runs a test's piece as another user leaves it no way back:
// no supplementary groups, no saved root id; and a switch that fails never
// runs the piece, it fails the test.
#include "as_user.h"
#include "case_name.h"
#include "requirements.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace orvex::test;

namespace {

// Asks getgroups for the count first (size 0 fills nothing), then for the list. Groups 4, 27 and
// 100 give "groups 4 27 100"; an empty list gives the bare word "groups".
std::string groups() {
    std::vector<gid_t> list(static_cast<size_t>(getgroups(0, nullptr)));
    int count = getgroups(static_cast<int>(list.size()), list.data());
    if (count < 0) return "groups unreadable";
    list.resize(static_cast<size_t>(count));
    std::string text = "groups";
    for (gid_t g : list) text += " " + std::to_string(g);
    return text;
}

// Real, effective and saved ids, and the supplementary groups.
std::string identity() {
    // All three ids of each kind are shown because a saved id of 0 would let a process take root
    // back, though its real and effective ids look harmless.
    uid_t r, e, s;
    gid_t gr, ge, gs;
    getresuid(&r, &e, &s);
    getresgid(&gr, &ge, &gs);
    return "uid " + std::to_string(r) + " " + std::to_string(e) + " " + std::to_string(s) + " gid " +
           std::to_string(gr) + " " + std::to_string(ge) + " " + std::to_string(gs) + " " + groups();
}

TEST(AsUser, DropsSupplementaryGroupsAndEveryRootId) {
    REQUIRE_ROOT_TO_SWITCH_USER();
    // The caller is in several groups, as a root shell often is.
    ChildRun run = inChild([] {
        // Set in the forked child, so the test program keeps its own groups.
        const gid_t several[] = {4, 27, 100};
        if (setgroups(3, several) != 0) throw std::runtime_error("setgroups failed");
        // asUser forks once more, so the groups are dropped in the grandchild and groups() still
        // reports the caller's three.
        return groups() + "\n" + asUser(kNobody, identity);
    });
    ASSERT_TRUE(run.ok) << run.text;
    // The second line ends in "groups" with nothing after it: the supplementary list is empty, not
    // merely shorter.
    EXPECT_EQ(run.text, "groups 4 27 100\nuid 65534 65534 65534 gid 65534 65534 65534 groups");
}

TEST(AsUser, SwitchThatFailsRunsNothingAndFailsTheTest) {
    // Switching to root from a user without it fails at the first step.
    ChildRun run = inChild([] {
        // As root, this child first becomes kNobody; any other user already lacks the right to
        // switch. Either way the ids of the test program stay as they were.
        if (geteuid() == 0)
            if (std::string error = switchUser(kNobody); !error.empty()) throw std::runtime_error(error);
        ::testing::TestPartResultArray failures;
        // Declared outside the block, since the reporter has to be gone before later failures
        // count as real ones again.
        std::string text;
        {
            ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            // Had the body run, its "ran as ..." would show up in the text compared below.
            text = asUser(0, [] { return std::string("ran as ") + std::to_string(geteuid()); });
        }
        text += "\n";
        // The failure is recorded in this child's memory, which the parent can't see, so it's
        // written into the returned text. Every result is listed, so an extra one also breaks the
        // comparison.
        for (int i = 0; i < failures.size(); ++i) {
            const auto &failure = failures.GetTestPartResult(i);
            text += failure.nonfatally_failed() ? "failure: " : "other: ";
            text += failure.message() + std::string("\n");
        }
        return text;
    });
    ASSERT_TRUE(run.ok) << run.text;
    // The first line is what asUser returned, the second the failure it added; "Failed" and the
    // line break are GoogleTest's own start of the message.
    EXPECT_EQ(run.text,
              "child failed: could not become user 0: setgroups: Operation not permitted\n"
              "failure: Failed\nas user 0: could not become user 0: setgroups: Operation not permitted\n");
}

struct ChildCase {
    const char *name;
    std::function<std::string()> body;
    bool ok;
    std::string text;
};

// GoogleTest finds this by the argument's namespace; without it a failing row would be printed as
// the raw bytes of the struct.
void PrintTo(const ChildCase &c, std::ostream *os) { *os << c.name; }

class InChild : public ::testing::TestWithParam<ChildCase> {};

TEST_P(InChild, ReportsHowTheChildEnded) {
    // The short bound keeps the two hanging rows quick; their bodies sleep for 30 seconds and
    // would outlast it by far.
    ChildRun run = inChild(GetParam().body, std::chrono::milliseconds(500));
    EXPECT_EQ(run.ok, GetParam().ok);
    EXPECT_EQ(run.text, GetParam().text);
}

// The 100000 characters of the first row exceed the 65536 bytes a Linux pipe holds by default, so
// a parent that waited for the exit before reading a pipe would block its child.
INSTANTIATE_TEST_SUITE_P(
    Ends, InChild,
    ::testing::Values(ChildCase{"Returned", [] { return std::string(100000, 'x'); }, true, std::string(100000, 'x')},
                      ChildCase{"Threw", []() -> std::string { throw std::runtime_error("no such key"); }, false,
                                "no such key"},
                      ChildCase{"Exited", []() -> std::string { _exit(5); }, false, "exit status 5"},
                      ChildCase{"Killed",
                                []() -> std::string {
                                    // SIGKILL can't be caught, so the return below only satisfies
                                    // the compiler.
                                    raise(SIGKILL);
                                    return "";
                                },
                                false, "ended by signal 9"},
                      ChildCase{"Hung",
                                []() -> std::string {
                                    std::this_thread::sleep_for(std::chrono::seconds(30));
                                    return "woke";
                                },
                                false, "did not finish within 500 ms"},
                      ChildCase{"HungAfterClosingItsOutput",
                                []() -> std::string {
                                    // Closes what lies above the three standard descriptors. The
                                    // end of the output then comes long before the end of the
                                    // child, so the bound has to cover the wait for the exit too.
                                    for (int fd = 3; fd < 1024; ++fd) close(fd);
                                    std::this_thread::sleep_for(std::chrono::seconds(30));
                                    return "woke";
                                },
                                false, "did not finish within 500 ms"}),
    caseName);

// A child that ran to its end gives what it returned; one that did not fails
// the calling test and says why.
TEST(FromChild, GivesTheTextOrFailsTheTest) {
    EXPECT_EQ(fromChild([] { return std::string("read 2 bytes"); }), "read 2 bytes");
    ::testing::TestPartResultArray failures;
    std::string text;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        text = fromChild([]() -> std::string { _exit(5); });
    }
    EXPECT_EQ(text, "child failed: exit status 5");
    // Fatal, because asking for result 0 of an empty array would abort the program.
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.GetTestPartResult(0).nonfatally_failed());
    EXPECT_STREQ(failures.GetTestPartResult(0).message(), "Failed\nin a child: exit status 5");
}

// A child the test forked itself: its status when it ends in time; when it
// does not, nothing, and it is killed and reaped (no child is left).
TEST(WaitForChild, GivesTheStatusOrKillsTheChildAtTheBound) {
    std::fflush(nullptr);
    pid_t quick = fork();
    // _exit keeps the child from running the test program's exit handlers or going on with the
    // tests.
    if (quick == 0) _exit(7);
    ASSERT_GT(quick, 0);
    std::optional<int> status = waitForChild(quick, std::chrono::seconds(10));
    ASSERT_TRUE(status);
    // The status is the raw one from the kernel, where exit code 7 is 7 * 256 = 1792, so it has to
    // be decoded with the macros.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 7) << *status;

    pid_t hung = fork();
    if (hung == 0) {
        std::this_thread::sleep_for(std::chrono::seconds(30));
        _exit(0);
    }
    // A failed fork gives -1, which waitpid would take as "any child".
    ASSERT_GT(hung, 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(waitForChild(hung, std::chrono::milliseconds(300)));
    // Ten seconds leave room for a slow machine but stay below the child's 30, so waiting for its
    // own end would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // 0 would mean the child still runs, and its pid that it was a zombie until this call; -1 with
    // ECHILD means it's already reaped.
    EXPECT_EQ(waitpid(hung, nullptr, WNOHANG), -1) << "the child was not reaped";
    EXPECT_EQ(errno, ECHILD);
}

}  // namespace
