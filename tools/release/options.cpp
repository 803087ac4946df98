/*
 * Parses one subcommand's arguments against three sets of allowed names. Flags are recorded,
 * valued options keep one value each, and repeatable ones collect every value in the order given.
 * The accessors then read those three containers.
 */
#include "release/options.hpp"

#include <fmt/format.h>

namespace release {

platform::Result<Options> Options::parse(const std::vector<std::string>& arguments,
                                         const std::set<std::string>& valued, const std::set<std::string>& flags,
                                         const std::set<std::string>& repeatable) {
    Options options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const auto& name = arguments[i];
        // Flags are tested first, so a name in both sets acts as a flag. A repeated flag is
        // harmless because the set ignores duplicates.
        if (flags.contains(name)) {
            options.flags_.insert(name);
        } else if (valued.contains(name) || repeatable.contains(name)) {
            // The next argument is taken as the value whatever it looks like, so "--out --force"
            // gives --out the value "--force".
            if (i + 1 == arguments.size()) return platform::failure(fmt::format("{} needs a value", name));
            // A name in both `valued` and `repeatable` is treated as repeatable and may appear any
            // number of times.
            if (repeatable.contains(name)) {
                options.repeated_[name].push_back(arguments[++i]);
            } else if (!options.values_.emplace(name, arguments[++i]).second) {
                return platform::failure(fmt::format("{} is given twice", name));
            }
        } else {
            return platform::failure(fmt::format("unknown option \"{}\"", name));
        }
    }
    return options;
}

platform::Result<std::string> Options::required(const std::string& name) const {
    auto found = values_.find(name);
    if (found == values_.end()) return platform::failure(fmt::format("{} is required", name));
    return found->second;
}

std::optional<std::string> Options::optional(const std::string& name) const {
    auto found = values_.find(name);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

std::vector<std::string> Options::all(const std::string& name) const {
    auto found = repeated_.find(name);
    if (found == repeated_.end()) return {};
    return found->second;
}

}  // namespace release
