/*
 * Starts a program as a child process, waits for it to end, and returns what it wrote and its exit
 * status. Both streams go to files, not pipes: a child with much to print can't block on a full
 * pipe while the parent sits in waitpid.
 */
#include "smc_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace orvex::test {

ProgramResult runProgram(const std::string &program, const std::vector<std::string> &args,
                         const std::filesystem::path &dir) {
    const std::string outPath = (dir / "program.out").string(), errPath = (dir / "program.err").string();
    std::vector<std::string> words{"smc"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Runs in the same folder share these files, so each run empties them first.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);

    ProgramResult result;
    // With no child started, pid names nothing to wait for.
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << program;
        return result;
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

}  // namespace orvex::test
