// tobrin-filter: the conversion of tobrin from standard input (or files) to
// standard output.

#include "filter/filter.h"
#include "platform/console.h"
#include "version.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

// Runs the filter in steps, each able to end the run with its exit status: parse the arguments,
// answer help or version, apply the settings, then let RunFilter convert. Help and version are
// answered before the settings are read, so an unreadable settings file cannot stop them.
int main(int argc, char** argv) {
    try {
        // With argc 0 both ends of the range are argv itself, giving an empty list.
        std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
        FilterCommand command;
        std::string error;
        if (!ParseFilterCommand(args, &command, &error)) {
            std::fprintf(stderr, "tobrin-filter: %s (see tobrin-filter --help)\n", error.c_str());
            return FILTER_EXIT_TROUBLE;
        }
        if (command.bHelp) {
            std::fputs(FilterUsageText(), stdout);
            // The text may still sit in the buffer; flushing here turns a failed write into
            // FILTER_EXIT_TROUBLE.
            return std::fflush(stdout) == 0 ? FILTER_EXIT_OK : FILTER_EXIT_TROUBLE;
        }
        if (command.bVersion) {
            std::fputs("tobrin-filter " TOBRIN_VERSION "\n", stdout);
            return std::fflush(stdout) == 0 ? FILTER_EXIT_OK : FILTER_EXIT_TROUBLE;
        }
        if (!ApplyFilterSettings(&command, &error)) {
            std::fprintf(stderr, "tobrin-filter: %s\n", error.c_str());
            return FILTER_EXIT_TROUBLE;
        }
        tobrin::PrepareStandardStreams();
        // Each piece goes out in one write, not cut at the buffer's size.
        std::setvbuf(stdout, nullptr, _IONBF, 0);
        return RunFilter(command, stdin, stdout, stderr);
    } catch (const std::bad_alloc&) {
        std::fputs("tobrin-filter: not enough memory\n", stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tobrin-filter: %s\n", e.what());
    }
    return FILTER_EXIT_TROUBLE;
}
