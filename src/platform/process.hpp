#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace platform {

struct ExitStatus {
    bool exited = false;  // false: ended by a signal
    int code = 0;         // exit code when `exited`, else the signal number

    bool succeeded() const { return exited && code == 0; }
};

struct CapturedOutput {
    std::string standard_output;
    ExitStatus status;
};

// The environment of every program we start, whatever ours holds: the
// system's folders as the search path, a UTF-8 locale and COPYFILE_DISABLE. A
// program opened from the Finder gets no locale at all, and bsdtar then cannot
// handle names that are not ASCII; a Mac's tar would add "._" files of Finder
// metadata to an archive it writes unless told not to; and no tool may behave
// otherwise because of what the user's shell happens to export (TAR_OPTIONS,
// POSIXLY_CORRECT and the like change what tar does).
std::vector<std::string> tool_environment();

enum class ErrorOutput { ours, discarded };

// Where a started program's standard streams go. Standard input: `input`,
// or ours when -1. Standard output: `output`, or nowhere (/dev/null) when
// -1, so that no program we start holds our standard output, which a reader
// of the progress lines waits on. Standard error: ours, or nowhere. Every
// program starts with no signal blocked or ignored, whatever this process
// does with them.
struct ChildStreams {
    int input = -1;
    int output = -1;
    ErrorOutput error = ErrorOutput::ours;
};

// A started program. One still running when this goes is ended at once and
// reaped: nothing we start outlives the step that started it.
class ChildProcess {
public:
    ChildProcess() = default;
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits for it to end.
    ExitStatus wait();
    // Waits for it to end, asking `stop_wanted` every few milliseconds; once
    // that says yes, ends it as `stop` does.
    ExitStatus wait_or_stop(const std::function<bool()>& stop_wanted);
    // How it ended, if it has; never waits.
    std::optional<ExitStatus> ended();
    // Ends it at once (SIGKILL) unless it has ended, and reaps it.
    ExitStatus stop();

private:
    pid_t pid_ = -1;
    std::optional<ExitStatus> status_;
};

// Starts `program` (an absolute path, no search) with `arguments` and the
// tool environment. Fails only when it cannot be started, with the system's text.
[[nodiscard]] Result<ChildProcess> start_program(const std::string& program, const std::vector<std::string>& arguments,
                                                 const ChildStreams& streams = {});

// Runs `program`, captures its standard output and waits for it. Standard
// input is ours; its standard error goes nowhere, since only its answer is
// wanted and a tool's complaint (sysctl's "unknown oid" on an Intel Mac)
// would otherwise land among our own messages. Fails only when the program
// cannot be started.
[[nodiscard]] Result<CapturedOutput> run_and_capture(const std::string& program,
                                                     const std::vector<std::string>& arguments);

// Runs `program` and waits for it to end.
[[nodiscard]] Result<ExitStatus> run_and_wait(const std::string& program,
                                              const std::vector<std::string>& arguments);

// The same with the open file `standard_input` as the program's standard
// input; it reads from the file's current position, which it moves.
[[nodiscard]] Result<ExitStatus> run_and_wait(const std::string& program,
                                              const std::vector<std::string>& arguments, int standard_input);

// Starts `program` and lets it run on its own; nobody waits for it.
[[nodiscard]] Status start_detached(const std::string& program,
                                    const std::vector<std::string>& arguments);

}  // namespace platform
