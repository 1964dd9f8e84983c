/*
 * Maps each MODE name to its handler. The array is static, so the returned span stays valid for
 * the whole program.
 */
#include <array>

#include "app/mode.h"

namespace orbhelm {

std::span<const Mode> Modes() {
    static constexpr std::array modes = {
        Mode{u"SETUP", RunSetupMode},
        Mode{u"MGMTSETUP", RunManagementSetupMode},
        Mode{u"MGMTCLEANUP", RunManagementCleanupMode},
        Mode{u"MGMTUPGRADE", RunUpgradeMode},
        Mode{u"DISCOVERY", RunDiscoveryMode},
        Mode{u"TASK", RunTaskMode},
    };
    return modes;
}

}  // namespace orbhelm
