#include "platform/system_proxy.hpp"

#include <CFNetwork/CFNetwork.h>
#include <CoreFoundation/CoreFoundation.h>

#include <cstring>
#include <memory>

namespace platform {
namespace {

// Releases what a Copy call handed over.
struct ReleaseCF {
    void operator()(CFDictionaryRef dictionary) const { ::CFRelease(dictionary); }
};
using OwnedDictionary = std::unique_ptr<const __CFDictionary, ReleaseCF>;

// NOTE: the dictionary's values are checked for their type before they are
// read: a value of another type would be read as garbage.
std::optional<int> number_in(CFDictionaryRef dictionary, CFStringRef key) {
    auto value = static_cast<CFTypeRef>(::CFDictionaryGetValue(dictionary, key));
    int number = 0;
    if (value == nullptr || ::CFGetTypeID(value) != ::CFNumberGetTypeID()) return std::nullopt;
    if (!::CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberIntType, &number)) return std::nullopt;
    return number;
}

bool switched_on(CFDictionaryRef dictionary, CFStringRef key) { return number_in(dictionary, key).value_or(0) != 0; }

std::string utf8_of(CFTypeRef value) {
    if (value == nullptr || ::CFGetTypeID(value) != ::CFStringGetTypeID()) return {};
    auto text = static_cast<CFStringRef>(value);
    auto size = ::CFStringGetMaximumSizeForEncoding(::CFStringGetLength(text), kCFStringEncodingUTF8) + 1;
    std::string utf8(static_cast<std::size_t>(size), '\0');
    if (!::CFStringGetCString(text, utf8.data(), size, kCFStringEncodingUTF8)) return {};
    utf8.resize(std::strlen(utf8.c_str()));
    return utf8;
}

std::string text_in(CFDictionaryRef dictionary, CFStringRef key) {
    return utf8_of(static_cast<CFTypeRef>(::CFDictionaryGetValue(dictionary, key)));
}

std::vector<std::string> texts_in(CFDictionaryRef dictionary, CFStringRef key) {
    auto value = static_cast<CFTypeRef>(::CFDictionaryGetValue(dictionary, key));
    if (value == nullptr || ::CFGetTypeID(value) != ::CFArrayGetTypeID()) return {};
    auto array = static_cast<CFArrayRef>(value);
    std::vector<std::string> texts;
    for (CFIndex i = 0; i < ::CFArrayGetCount(array); ++i) {
        auto text = utf8_of(static_cast<CFTypeRef>(::CFArrayGetValueAtIndex(array, i)));
        if (!text.empty()) texts.push_back(std::move(text));
    }
    return texts;
}

// What System Settings › Network › Proxies holds now; nothing when the
// system has no settings to give.
NetworkProxySettings network_settings() {
    OwnedDictionary settings(::CFNetworkCopySystemProxySettings());
    if (!settings) return {};
    auto dictionary = settings.get();
    return {
        .https_enabled = switched_on(dictionary, kCFNetworkProxiesHTTPSEnable),
        .https_host = text_in(dictionary, kCFNetworkProxiesHTTPSProxy),
        .https_port = number_in(dictionary, kCFNetworkProxiesHTTPSPort).value_or(0),
        .socks_enabled = switched_on(dictionary, kCFNetworkProxiesSOCKSEnable),
        .socks_host = text_in(dictionary, kCFNetworkProxiesSOCKSProxy),
        .socks_port = number_in(dictionary, kCFNetworkProxiesSOCKSPort).value_or(0),
        .exceptions = texts_in(dictionary, kCFNetworkProxiesExceptionsList),
    };
}

}  // namespace

// Someone who starts the program from a terminal with https_proxy set means
// it; a program opened from the Finder has no such variables, and the
// network settings speak for the user.
HttpProxy system_proxy() {
    if (auto proxy = proxy_from_environment(); !proxy.url.empty()) return proxy;
    return proxy_from_network_settings(network_settings());
}

}  // namespace platform
