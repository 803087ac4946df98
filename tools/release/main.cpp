/*
 * Dispatches the first argument to one of seven subcommand functions and passes each the arguments
 * after it. The exit code is 0 on success and 1 when the command fails or the cryptography library
 * cannot start; a missing or unknown subcommand prints the usage text and exits with 2.
 */
#include <fmt/format.h>
#include <sodium.h>

#include <map>
#include <string>
#include <vector>

#include "release/commands.hpp"

int main(int argc, char** argv) {
    // The library must start before any subcommand signs or verifies, so this check comes first.
    if (sodium_init() < 0) {
        fmt::print(stderr, "tessarine-release: the cryptography library could not start\n");
        return 1;
    }
    using Command = platform::Status (*)(const std::vector<std::string>&);
    const std::map<std::string, Command> commands = {
        {"keygen", release::run_keygen},   {"public-key-text", release::run_public_key_text},
        {"sign", release::run_sign},       {"publish", release::run_publish},
        {"verify", release::run_verify},   {"resign", release::run_resign},
        {"key-id", release::run_key_id},
    };
    // With no subcommand given, the lookup is skipped and end() leads to the usage text.
    const auto command = argc >= 2 ? commands.find(argv[1]) : commands.end();
    if (command == commands.end()) {
        fmt::print(stderr, "{}", release::USAGE);
        return 2;
    }
    auto result = command->second(std::vector<std::string>(argv + 2, argv + argc));
    if (!result) {
        fmt::print(stderr, "tessarine-release {}: {}\n", argv[1], result.error());
        return 1;
    }
    return 0;
}
