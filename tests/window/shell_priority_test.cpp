// The shell's choices for a machine: whether it has a GPU to render with, and
// the scheduling priority of the web view's child processes.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/child_priority.hpp"
#include "shell/gpu.hpp"

// posix_spawn is given the test's own environment through this.
extern char** environ;

namespace fs = std::filesystem;
namespace shell = shell;

namespace {

// mkdtemp fills the XXXXXX of `pattern` in place and creates a fresh folder; the destructor
// removes it with everything in it.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "shell-priority-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Only an entry named like "renderD128" counts. A folder with just "card0" and "by-path" does not,
// and neither does a folder that does not exist.
TEST(RenderNode, OnlyARenderNodeCountsAsAGpu) {
    struct Case {
        const char* what;
        std::vector<const char*> files;
        bool expected;
    };
    const Case cases[] = {
        {"no devices", {}, false},
        {"a display card without a render node", {"card0", "by-path"}, false},
        {"a render node", {"card0", "renderD128"}, true},
    };
    for (const auto& c : cases) {
        TempFolder dri;
        // Writes one byte so each name exists as a regular file.
        for (const char* name : c.files) std::ofstream(dri.path() / name).put('x');
        EXPECT_EQ(shell::has_render_node(dri.path()), c.expected) << c.what;
    }
    EXPECT_FALSE(shell::has_render_node("/no/such/folder"));
}

// A child process running `program` with `arguments` until the test ends.
class Child {
public:
    // argv[0] is the program path. `arguments` is taken by value so the data() pointers stay valid
    // through posix_spawn. If the spawn fails, pid_ is set back to -1, which the tests catch with
    // ASSERT_GT.
    Child(const fs::path& program, std::vector<std::string> arguments) {
        std::string path = program.string();
        std::vector<char*> argv{path.data()};
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    }
    // SIGKILL, then waitpid, so a sleeping child neither outlives the test nor stays a zombie.
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    int nice() const { return nice_of(pid_); }
    // The nice value of each of its threads.
    std::vector<int> thread_nices() const {
        std::vector<int> values;
        // Each entry under /proc/<pid>/task is named by a thread id, and getpriority on that id
        // reads the thread's own nice value.
        for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid_) / "task")) {
            values.push_back(nice_of(std::stoi(task.path().filename().string())));
        }
        return values;
    }
    std::size_t threads() const {
        std::error_code error;
        auto tasks = fs::directory_iterator(fs::path("/proc") / std::to_string(pid_) / "task", error);
        return error ? 0 : static_cast<std::size_t>(std::distance(tasks, fs::directory_iterator()));
    }

private:
    // getpriority may return -1 as a real value, so errno is cleared and checked. -100 is outside
    // the nice range and marks a failed read.
    static int nice_of(pid_t thread) {
        errno = 0;
        int value = getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
        return errno == 0 ? value : -100;
    }
    pid_t pid_ = -1;
};

// A copy of `original` under the name `name`, so the child's executable has that name.
fs::path program_named(const fs::path& folder, const char* name, const fs::path& original = "/bin/sleep") {
    // A copy keeps the program but takes the new file name, which is what the child process is
    // named by; owner_all makes the copy executable.
    auto program = folder / name;
    fs::copy_file(fs::canonical(original), program);
    fs::permissions(program, fs::perms::owner_all);
    return program;
}

TEST(ChildPriority, LowersOnlyTheChildrenOfThatName) {
    TempFolder folder;
    errno = 0;
    // Must be below 10, or lowering the children to 10 would show no change.
    const int own = getpriority(PRIO_PROCESS, 0);
    ASSERT_LT(own, 10) << "this test needs to run below nice 10";
    Child page(program_named(folder.path(), "page-process"), {"60"});
    Child other(program_named(folder.path(), "other-process"), {"60"});
    ASSERT_GT(page.pid(), 0);
    ASSERT_GT(other.pid(), 0);

    // Returns how many processes of that name it changed: one here. The other child and the test
    // itself keep `own`.
    auto found = shell::lower_children_priority("page-process", 10);
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(*found, 1);
    EXPECT_EQ(page.nice(), 10);
    EXPECT_EQ(other.nice(), own);
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), own) << "the program itself must keep its priority";
}

TEST(ChildPriority, LowersEveryThreadOfTheChild) {
    TempFolder folder;
    // A child with a second thread, as a web process has many.
    Child page(program_named(folder.path(), "page-process", "/usr/bin/python3"),
               {"-c", "import threading, time; threading.Thread(target=time.sleep, args=(60,)).start(); time.sleep(60)"});
    ASSERT_GT(page.pid(), 0);
    // Waits up to 500 × 20 ms = 10 s for the interpreter to start its second thread.
    for (int tries = 0; page.threads() < 2 && tries < 500; ++tries) usleep(20'000);
    ASSERT_GE(page.threads(), 2u);

    auto found = shell::lower_children_priority("page-process", 10);
    ASSERT_TRUE(found) << found.error();
    for (int nice : page.thread_nices()) EXPECT_EQ(nice, 10);
}

TEST(ChildPriority, LeavesAThreadThatIsAlreadyLowerAlone) {
    TempFolder folder;
    Child page(program_named(folder.path(), "page-process"), {"60"});
    ASSERT_GT(page.pid(), 0);
    // Nice 15 is already lower than 10. The child is left at 15, yet it still counts as found.
    ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(page.pid()), 15), 0);

    auto found = shell::lower_children_priority("page-process", 10);
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(*found, 1);
    EXPECT_EQ(page.nice(), 15);
}

}  // namespace
