#include "app/mode.h"

namespace orbhelm {

// The agent's upgrade asks nothing of this program.
int32_t RunUpgradeMode(const ModeRequest& /*request*/) { return 0; }

}  // namespace orbhelm
