#pragma once

// The windowed run's cancellation flag, shared by the page commands and the pipeline.

#include <atomic>
#include <memory>

namespace app {

// The windowed run's shared cancellation flag, registered once as managed
// state. The commands store into it; a running pipeline reads it through its
// own clone of the pointer, so the flag lives as long as its longest holder.
struct Cancel {
    std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(false);
};

// Set while a pipeline worker runs, so that a second `start_install` cannot
// start a second pipeline on the same working folder.
struct InstallSlot {
    std::shared_ptr<std::atomic<bool>> busy = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace app
