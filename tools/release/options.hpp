#pragma once

// The options of one subcommand of the release tool.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace release {

// "--name value" pairs and bare "--flag"s of one subcommand.
class Options {
public:
    // Fails on an option that is not in `valued`, `repeatable` or `flags`, a
    // valued one without its value, or one of `valued` given twice.
    [[nodiscard]] static platform::Result<Options> parse(const std::vector<std::string>& arguments,
                                                         const std::set<std::string>& valued,
                                                         const std::set<std::string>& flags,
                                                         const std::set<std::string>& repeatable = {});

    [[nodiscard]] platform::Result<std::string> required(const std::string& name) const;
    std::optional<std::string> optional(const std::string& name) const;
    bool flag(const std::string& name) const { return flags_.contains(name); }
    // Every value of a repeatable option, in the order given.
    std::vector<std::string> all(const std::string& name) const;

private:
    std::map<std::string, std::string> values_;
    std::set<std::string> flags_;
    std::map<std::string, std::vector<std::string>> repeated_;
};

}  // namespace release
