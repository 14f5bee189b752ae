// Runs a built program in a directory of its own and captures all that it leaves behind.
#include "tests/program_runner.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace tests {

const char stampix_path[] = STAMPIX_PATH;
const char dimpix_path[] = DIMPIX_PATH;
const bool on_windows = PROGRAMS_FOR_WINDOWS;

namespace {

// What the build puts in front of each run of a program under test, or nothing.
const char launcher[] = PROGRAM_LAUNCHER;

bool is_program_under_test(const std::string& binary) { return binary == stampix_path || binary == dimpix_path; }

}  // namespace

std::string lines(const std::string& text) {
    if (!on_windows) return text;
    std::string result;
    for (const char c : text) {
        if (c == '\n') result += '\r';
        result += c;
    }
    return result;
}

std::string lines_read(const std::string& text) {
    if (!on_windows) return text;
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) result += text[i];
    }
    return result;
}

std::string shown_name(const std::string& name) { return on_windows ? name + ".exe" : name; }

std::string path_on_disk(const std::string& name) {
    std::string path = name;
    if (on_windows) {
        for (char& c : path) c = c == '\\' ? '/' : c;
    }
    return path;
}

std::vector<std::string> command_for(const std::string& binary) {
    if (launcher[0] != '\0' && is_program_under_test(binary)) return {launcher, binary};
    return {binary};
}

temp_dir::temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "stampix-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

temp_dir::~temp_dir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

run_result run_batch_file(const std::filesystem::path& script, const std::filesystem::path& cwd) {
    // The launcher shows the POSIX file system as drive Z:. The path goes without quotes: the
    // launcher would write a quote inside an argument as \", which cmd does not read.
    std::string path = "Z:" + script.string();
    for (char& c : path) c = c == '/' ? '\\' : c;
    return run_program(launcher, {"cmd", "/c", "chcp 65001 >nul & " + path}, "", cwd);
}

void write_file(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::map<std::string, std::string> files_in(const std::filesystem::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) {
            files[std::filesystem::relative(entry.path(), dir).string()] = read_file(entry.path());
        }
    }
    return files;
}

run_result run_program(const std::string& binary, const std::vector<std::string>& arguments,
                       const std::string& input, const std::filesystem::path& cwd,
                       std::optional<std::string> argv0) {
    // Standard input, output and error are files in a directory of their own, so that the
    // working directory holds only what the program leaves there.
    temp_dir streams;
    const auto in_path = streams.path() / "in";
    const auto out_path = streams.path() / "out";
    const auto err_path = streams.path() / "err";
    write_file(in_path, input);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

    std::vector<std::string> texts = command_for(binary);
    if (texts.size() > 1) {
        // The launcher gives the program the path it was started by as its first entry.
        if (!argv0) throw std::runtime_error("a launched program always has a program path");
        if (!argv0->empty()) {
            // Both separators divide the path there.
            std::string path = *argv0 + ".exe";
            for (char& c : path) c = c == '\\' ? '/' : c;
            const std::filesystem::path copy = streams.path() / path;
            std::filesystem::create_directories(copy.parent_path());
            std::filesystem::copy_file(binary, copy);
            texts.back() = copy.string();
        }
    } else if (argv0) {
        texts.back() = argv0->empty() ? binary : *argv0;
    } else {
        texts.clear();
    }
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const std::string program = command_for(binary).front();
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("cannot start " + binary);

    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0) {
    }
    run_result result;
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}

}  // namespace tests
