// The options of one run, read from the command line by the entry point and handed down to
// the code that honours them.
#pragma once

namespace orbhelm {

struct RunOptions {
    // "-holdqueue": the agent asked for the discovery inventory to be kept, not posted.
    bool holdQueue = false;
};

}  // namespace orbhelm
