// The command-line frame: the stages that every run of either program goes through.
#include "frame/frame.hpp"

#include "frame/platform_start.hpp"

#include <cstdlib>
#include <cstring>

namespace frame {
namespace {

constexpr char usage_error_format[] = "%s: %s\n";
constexpr char call_is_format[] = "Call is: %s";
constexpr char option_help_format[] = " %s";
constexpr char operand_hint[] = " file ...\n";
constexpr char bad_option_prefix[] = "error in option parameter ";
constexpr char no_options_message[] = "no options allowed";
constexpr char standard_input_name[] = "standard input";
constexpr std::size_t bad_option_cut = 60;
constexpr char cut_mark[] = "...";
constexpr char standard_input_operand[] = "-";

// The program that run() is running, for the usage text of _exit_bad_call.
const program* running = nullptr;

int is_fname_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

const char* name_part(const char* path) {
    const char* end = path + std::strlen(path);
    for (const char* c = end; c != path; --c) {
        if (is_fname_separator(c[-1])) return c;
    }
    return path;
}

int is_option_argument(const char* argument) { return argument[0] == '-' && argument[1] != '\0'; }

void bad_option_message(const char* argument, char (&message)[bad_option_message_max + 1]) {
    std::size_t length = sizeof bad_option_prefix - 1;
    std::memcpy(message, bad_option_prefix, length);
    for (const char* c = argument; *c != '\0'; ++c) {
        message[length++] = *c;
        // The dots stand for a cut even when nothing was left to drop.
        if (length == bad_option_cut) {
            std::memcpy(message + length, cut_mark, sizeof cut_mark - 1);
            length += sizeof cut_mark - 1;
            break;
        }
    }
    message[length] = '\0';
}

void _exit_bad_call(const char* message) {
    std::fprintf(stderr, usage_error_format, progname, message);
    std::fprintf(stderr, call_is_format, progname);
    if (running != nullptr && running->option_help != nullptr) {
        std::fprintf(stderr, option_help_format, running->option_help);
    }
    std::fputs(operand_hint, stderr);
    std::fflush(stderr);
    std::exit(1);
}

int run(const program& settings, int argc, char** argv) {
    prepare_process(argc, argv);
    running = &settings;
    int left = argc;
    char** argument = argv;
    if (left > 0 && argument[0] != nullptr) {
        Progname = argument[0];
        ++argument;
        --left;
    } else {
        Progname = settings.own_name;
        left = 0;
    }
    progname = name_part(Progname);

    if (settings.options == nullptr) {
        if (left > 0 && is_option_argument(argument[0])) _exit_bad_call(no_options_message);
    } else {
        while (left > 0 && is_option_argument(argument[0])) {
            const int used = settings.options(left, argument);
            if (used == 0) {
                char message[bad_option_message_max + 1];
                bad_option_message(argument[0], message);
                _exit_bad_call(message);
            }
            argument += used;
            left -= used;
        }
    }

    bool standard_input_closed = false;
    do {
        if (left == 0 || std::strcmp(argument[0], standard_input_operand) == 0) {
            if (!standard_input_closed) {
                settings.process(standard_input_name, stdin);
                standard_input_closed = settings.handler_closes_stream;
            }
        } else if (std::FILE* stream = std::fopen(argument[0], "rb")) {
            // Unbuffered: each handler reads in large blocks of its own, straight into its buffer.
            std::setvbuf(stream, nullptr, _IONBF, 0);
            settings.process(argument[0], stream);
            if (!settings.handler_closes_stream) std::fclose(stream);
        }
        if (left > 0) {
            ++argument;
            --left;
        }
    } while (left > 0);
    return 0;
}

}  // namespace frame
