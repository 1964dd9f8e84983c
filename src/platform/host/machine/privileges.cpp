/*
 * Maps Windows privilege names to their LUIDs and back, and lists the privileges an administrator
 * token starts with. Both lookups rely on kPrivilegeNames being in LUID order with no gaps, so the
 * name at index i has LUID i + 2.
 */
#include <algorithm>
#include <array>

#include "platform/host/machine/machine.h"

namespace orbhelm::platform::host {

namespace {

// Index + 2 is the LUID that Windows assigns (SeCreateTokenPrivilege is 2).
constexpr std::array<std::u16string_view, 35> kPrivilegeNames = {
    u"SeCreateTokenPrivilege",
    u"SeAssignPrimaryTokenPrivilege",
    u"SeLockMemoryPrivilege",
    u"SeIncreaseQuotaPrivilege",
    u"SeMachineAccountPrivilege",
    u"SeTcbPrivilege",
    u"SeSecurityPrivilege",
    u"SeTakeOwnershipPrivilege",
    u"SeLoadDriverPrivilege",
    u"SeSystemProfilePrivilege",
    u"SeSystemtimePrivilege",
    u"SeProfileSingleProcessPrivilege",
    u"SeIncreaseBasePriorityPrivilege",
    u"SeCreatePagefilePrivilege",
    u"SeCreatePermanentPrivilege",
    u"SeBackupPrivilege",
    u"SeRestorePrivilege",
    u"SeShutdownPrivilege",
    u"SeDebugPrivilege",
    u"SeAuditPrivilege",
    u"SeSystemEnvironmentPrivilege",
    u"SeChangeNotifyPrivilege",
    u"SeRemoteShutdownPrivilege",
    u"SeUndockPrivilege",
    u"SeSyncAgentPrivilege",
    u"SeEnableDelegationPrivilege",
    u"SeManageVolumePrivilege",
    u"SeImpersonatePrivilege",
    u"SeCreateGlobalPrivilege",
    u"SeTrustedCredManAccessPrivilege",
    u"SeRelabelPrivilege",
    u"SeIncreaseWorkingSetPrivilege",
    u"SeTimeZonePrivilege",
    u"SeCreateSymbolicLinkPrivilege",
    u"SeDelegateSessionUserImpersonatePrivilege",
};

// The names are ASCII, and no other character is one of them in another letter case (ToUpper).
bool SameAsciiName(std::u16string_view given, std::u16string_view name) {
    // Only a to z are folded, so the comparison ignores letter case for ASCII names and compares
    // every other unit exactly.
    auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? c - 0x20 : c; };
    // The length test comes first because the three-iterator std::equal reads as many units of
    // name as given has.
    return given.size() == name.size() &&
           std::equal(given.begin(), given.end(), name.begin(),
                      [&](char16_t a, char16_t b) { return upper(a) == upper(b); });
}

}  // namespace

// A linear search of the 35 names. For example, sedebugprivilege matches index 18 and gives LUID
// 20, while an unknown name gives nothing.
std::optional<uint64_t> PrivilegeLuid(std::u16string_view name) {
    for (size_t i = 0; i < kPrivilegeNames.size(); ++i) {
        if (SameAsciiName(name, kPrivilegeNames[i])) {
            return i + 2;
        }
    }
    return std::nullopt;
}

std::optional<std::u16string> PrivilegeName(uint64_t luid) {
    // A luid below 2 is refused first so that luid - 2 cannot wrap. The valid range is 2 to 36,
    // and 20 gives back SeDebugPrivilege in its stored case.
    if (luid < 2 || luid - 2 >= kPrivilegeNames.size()) {
        return std::nullopt;
    }
    return std::u16string(kPrivilegeNames[luid - 2]);
}

// Builds 23 privileges by name, in the same order as kPrivilegeNames, each paired with false.
// SeCreateTokenPrivilege and SeTcbPrivilege, for example, are not among them.
std::vector<TokenPrivilege> AdministratorPrivileges() {
    std::vector<TokenPrivilege> privileges;
    for (const char16_t* name : {u"SeIncreaseQuotaPrivilege",
                                 u"SeSecurityPrivilege",
                                 u"SeTakeOwnershipPrivilege",
                                 u"SeLoadDriverPrivilege",
                                 u"SeSystemProfilePrivilege",
                                 u"SeSystemtimePrivilege",
                                 u"SeProfileSingleProcessPrivilege",
                                 u"SeIncreaseBasePriorityPrivilege",
                                 u"SeCreatePagefilePrivilege",
                                 u"SeBackupPrivilege",
                                 u"SeRestorePrivilege",
                                 u"SeShutdownPrivilege",
                                 u"SeDebugPrivilege",
                                 u"SeSystemEnvironmentPrivilege",
                                 u"SeChangeNotifyPrivilege",
                                 u"SeRemoteShutdownPrivilege",
                                 u"SeUndockPrivilege",
                                 u"SeManageVolumePrivilege",
                                 u"SeImpersonatePrivilege",
                                 u"SeCreateGlobalPrivilege",
                                 u"SeIncreaseWorkingSetPrivilege",
                                 u"SeTimeZonePrivilege",
                                 u"SeCreateSymbolicLinkPrivilege"}) {
        privileges.push_back({name, false});
    }
    return privileges;
}

}  // namespace orbhelm::platform::host
