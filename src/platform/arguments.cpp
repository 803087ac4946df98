/*
 * Keeps one copy of the arguments for the whole process behind a mutex; recording again replaces
 * it, and each read returns a copy.
 */
#include "platform/arguments.hpp"

#include <mutex>

namespace platform {
namespace {
std::mutex arguments_lock;
std::vector<std::string> recorded;
}  // namespace

void remember_process_arguments(int argc, char** argv) {
    std::lock_guard lock(arguments_lock);
    recorded.assign(argv, argv + argc);
}

std::vector<std::string> process_arguments() {
    std::lock_guard lock(arguments_lock);
    return recorded;
}

}  // namespace platform
