#include "platform/system_proxy.hpp"

#include <cstdlib>
#include <initializer_list>

namespace platform {
namespace {

std::string first_set(const VariableLookup& variable, std::initializer_list<std::string_view> names) {
    for (auto name : names) {
        if (auto value = variable(name); value && !value->empty()) return *value;
    }
    return {};
}

}  // namespace

HttpProxy proxy_from_variables(const VariableLookup& variable) {
    return {first_set(variable, {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}),
            first_set(variable, {"no_proxy", "NO_PROXY"})};
}

HttpProxy system_proxy() {
    return proxy_from_variables([](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        if (value == nullptr) return std::nullopt;
        return value;
    });
}

}  // namespace platform
