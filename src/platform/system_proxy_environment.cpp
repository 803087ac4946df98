#include "platform/system_proxy.hpp"

namespace platform {

// Every system but the Mac: the environment is the one place that names a proxy.
HttpProxy system_proxy() { return proxy_from_environment(); }

}  // namespace platform
