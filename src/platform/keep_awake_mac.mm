#include "platform/keep_awake.hpp"

#import <Foundation/Foundation.h>

#include <atomic>

// Built with automatic reference counting: the token crosses into the C++
// object as a retained pointer and comes back out of it released.
#if !__has_feature(objc_arc)
#error "keep_awake_mac.mm is built with -fobjc-arc"
#endif

namespace platform {
namespace {

std::atomic<int> held_now{0};

}  // namespace

// A user-initiated activity keeps the Mac from sleeping for want of input
// (the display may still sleep) and keeps the program out of App Nap, which
// would slow its timers and transfers while the window is hidden.
KeepAwake::KeepAwake(std::string_view reason) {
    held_now.fetch_add(1);
    @autoreleasepool {
        NSString* text = [[NSString alloc] initWithBytes:reason.data()
                                                  length:reason.size()
                                                encoding:NSUTF8StringEncoding];
        // NSActivityUserInitiated includes NSActivityIdleSystemSleepDisabled;
        // both are named because the second is why this object exists.
        id<NSObject> activity = [[NSProcessInfo processInfo]
            beginActivityWithOptions:NSActivityUserInitiated | NSActivityIdleSystemSleepDisabled
                              reason:(text != nil ? text : @"")];
        activity_ = (__bridge_retained void*)activity;
    }
}

KeepAwake::~KeepAwake() {
    @autoreleasepool {
        id<NSObject> activity = (__bridge_transfer id<NSObject>)activity_;
        if (activity != nil) [[NSProcessInfo processInfo] endActivity:activity];
    }
    held_now.fetch_sub(1);
}

int KeepAwake::held() { return held_now.load(); }

}  // namespace platform
