// Starts programs for the whole-program tests: the one place that knows how a program is started.
#include "test_support/program_runner.hpp"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "test_support/files.hpp"

extern char** environ;

namespace tests {
namespace {

// The words put in front of every program under test, one per line; set by the build (CMake's
// TEST_LAUNCHER), empty for programs that run here as they are.
constexpr char launcher_words[] = TEST_LAUNCHER;

const std::vector<std::string>& launcher() {
    static const std::vector<std::string> words = [] {
        std::vector<std::string> found;
        std::istringstream lines(launcher_words);
        for (std::string word; std::getline(lines, word);) {
            if (!word.empty()) found.push_back(word);
        }
        if (!found.empty() && found[0].find('/') == std::string::npos) {
            const std::optional<std::string> full = program_on_path(found[0]);
            if (!full) throw std::runtime_error("the test launcher " + found[0] + " is not on PATH");
            found[0] = *full;
        }
        return found;
    }();
    return words;
}

// Where the standard streams of a started process come from and go to.
struct streams {
    std::filesystem::path in, out, err;
    int out_descriptor = -1;  // used for standard output in place of out when not -1
};

// Starts the program at path with the argument list texts and the given streams in cwd. Returns
// the process id, or -1.
pid_t spawn(const std::string& path, std::vector<std::string> texts, const streams& s,
            const std::filesystem::path& cwd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, s.in.c_str(), O_RDONLY, 0);
    if (s.out_descriptor >= 0) {
        posix_spawn_file_actions_adddup2(&actions, s.out_descriptor, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, s.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    posix_spawn_file_actions_addopen(&actions, 2, s.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// A copy of binary at the path argv0 below dir, for a launcher that gives the program the path it
// was started by: the copy has binary's extension, and both separators divide its path.
std::string copy_named(const std::string& binary, const std::string& argv0, const std::filesystem::path& dir) {
    std::string path = argv0 + std::filesystem::path(binary).extension().string();
    for (char& c : path) c = c == '\\' ? '/' : c;
    const std::filesystem::path copy = dir / path;
    std::filesystem::create_directories(copy.parent_path());
    std::filesystem::copy_file(binary, copy);
    return copy.string();
}

// Starts binary with its arguments, under the launcher when launched is set. copies is where a
// copy of binary for argv0 may go.
pid_t start(bool launched, const std::string& binary, const std::vector<std::string>& arguments,
            const std::optional<std::string>& argv0, const streams& s, const std::filesystem::path& cwd,
            const std::filesystem::path& copies) {
    std::vector<std::string> texts;
    std::string path = binary;
    if (launched && !launcher().empty()) {
        if (!argv0) throw std::runtime_error("a launched program always has a program path");
        texts = launcher();
        path = texts[0];
        texts.push_back(argv0->empty() ? binary : copy_named(binary, *argv0, copies));
    } else if (argv0) {
        texts.push_back(argv0->empty() ? binary : *argv0);
    }
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    return spawn(path, texts, s, cwd);
}

int exit_status(int wait_status) {
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

run_result run(bool launched, const std::string& binary, const std::vector<std::string>& arguments,
               const std::string& input, const std::filesystem::path& cwd,
               const std::optional<std::string>& argv0) {
    // Standard input, output and error are files in a directory of their own, so that the
    // working directory holds only what the program leaves there.
    temp_dir dir;
    const streams s{dir.path() / "in", dir.path() / "out", dir.path() / "err"};
    write_file(s.in, input);
    const pid_t pid = start(launched, binary, arguments, argv0, s, cwd, dir.path() / "copy");
    if (pid < 0) throw std::runtime_error("cannot start " + binary);
    run_result result;
    result.status = wait_for(pid);
    result.out = read_file(s.out);
    result.err = read_file(s.err);
    return result;
}

}  // namespace

run_result run_program(const std::string& binary, const std::vector<std::string>& arguments,
                       const std::string& input, const std::filesystem::path& cwd,
                       std::optional<std::string> argv0) {
    return run(true, binary, arguments, input, cwd, argv0);
}

run_result run_tool(const std::string& tool, const std::vector<std::string>& arguments, const std::string& input,
                    const std::filesystem::path& cwd, std::optional<std::string> argv0) {
    return run(false, tool, arguments, input, cwd, argv0);
}

pid_t start_program(const std::string& binary, const std::vector<std::string>& arguments,
                    const std::filesystem::path& cwd, const std::filesystem::path& out,
                    const std::filesystem::path& err) {
    return start(true, binary, arguments, std::string{}, {"/dev/null", out, err}, cwd, {});
}

run_result run_batch_file(const std::filesystem::path& script, const std::filesystem::path& cwd) {
    // The launcher shows the POSIX file system as drive Z:. The path goes without quotes: the
    // launcher would write a quote inside an argument as \", which cmd does not read.
    std::string path = "Z:" + script.string();
    for (char& c : path) c = c == '/' ? '\\' : c;
    std::vector<std::string> arguments(launcher().begin() + 1, launcher().end());
    arguments.insert(arguments.end(), {"cmd", "/c", "chcp 65001 >nul & " + path});
    return run_tool(launcher().at(0), arguments, "", cwd);
}

pid_t start_program_writing_to(const std::string& binary, const std::vector<std::string>& arguments,
                               const std::filesystem::path& cwd, int out, const std::filesystem::path& err) {
    return start(true, binary, arguments, std::string{}, {"/dev/null", "", err, out}, cwd, {});
}

std::vector<std::string> command_for(const std::string& binary) {
    std::vector<std::string> words = launcher();
    words.push_back(binary);
    return words;
}

run_result run_program_after(const std::string& setup, const std::string& binary,
                             const std::vector<std::string>& arguments, const std::filesystem::path& cwd) {
    std::vector<std::string> shell_arguments{"-c", setup + " && exec \"$@\"", "sh"};
    for (const std::string& word : command_for(binary)) shell_arguments.push_back(word);
    shell_arguments.insert(shell_arguments.end(), arguments.begin(), arguments.end());
    return run_tool("/bin/sh", shell_arguments, "", cwd);
}

int wait_for(pid_t pid) {
    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return exit_status(wait_status);
}

std::optional<int> status_if_ended(pid_t pid) {
    int wait_status = 0;
    if (waitpid(pid, &wait_status, WNOHANG) != pid) return std::nullopt;
    return exit_status(wait_status);
}

std::optional<std::string> program_in(const std::string& program, const std::string& directories) {
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(directories.find(':', start), directories.size());
        const std::string dir = directories.substr(start, end - start);
        const std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / program;
        // access(X_OK) alone would also accept a directory that may be searched.
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error) && access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
        if (end == directories.size()) return std::nullopt;
        start = end + 1;
    }
}

std::optional<std::string> program_on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    return program_in(program, path != nullptr ? path : "/usr/bin:/bin");
}

}  // namespace tests
