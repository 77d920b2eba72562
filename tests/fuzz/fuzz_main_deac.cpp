// Argument vectors through main_deac on an emulated laptop: the input's
// NUL-separated words are the arguments after the program's name. Every run
// starts from the same profile (writes are kept in the file) and must end
// with exit status 0 or 1; output goes to /dev/null.
#include "smc_cli.h"

#include "fuzz_check.h"

#include <getopt.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr size_t kMaxArguments = 16;

std::string profilePath, laptop;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (!std::freopen("/dev/null", "w", stdout)) return 1;
    std::ifstream in(SMC_PROFILE_DIR "/macbookpro-2fan.txt");
    std::ostringstream text;
    text << in.rdbuf();
    laptop = text.str();
    // In TMPDIR (scripts/fuzz points it into the build tree): a run that ends on
    // a finding leaves its folder behind.
    std::string dir = (std::filesystem::temp_directory_path() / "fuzz-main-deac-XXXXXX").string();
    if (!mkdtemp(dir.data())) return 1;
    profilePath = dir + "/laptop.txt";
    setenv("SMC_DEVICE", ("emulator:" + profilePath).c_str(), 1);
    unsetenv("SMC_TRACE");
    std::atexit([] { std::filesystem::remove_all(std::filesystem::path(profilePath).parent_path()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> words = {"smc"};
    std::string word;
    for (size_t i = 0; i < size && words.size() <= kMaxArguments; ++i) {
        if (data[i] == '\0') {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    if (words.size() <= kMaxArguments) words.push_back(word);
    std::ofstream(profilePath, std::ios::trunc) << laptop;

    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    opterr = 0;  // getopt's own diagnostics would only fill the log
    int status = main_deac(static_cast<int>(words.size()), argv.data());
    FUZZ_CHECK(status == 0 || status == 1);
    return 0;
}
