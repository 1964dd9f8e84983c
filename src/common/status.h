// Status codes as Windows defines them. The core speaks these across subsystem boundaries,
// and the host backend answers with the same values that Windows gives. Each family is a type
// of its own, so that a code of one is never taken for a code of another: the number comes
// out with ToCode (to store, compare with a protocol value or hand to a C entry point) and
// goes in with a cast at the place that receives it from outside.
#pragma once

#include <cstdint>

namespace orbhelm {

enum class Status : uint32_t {};  // a Windows error code; 0 is success
enum class HResult : int32_t {};

[[nodiscard]] inline constexpr uint32_t ToCode(Status status) {
    return static_cast<uint32_t>(status);
}
[[nodiscard]] inline constexpr int32_t ToCode(HResult hr) { return static_cast<int32_t>(hr); }

namespace error {
inline constexpr Status kSuccess{0};
inline constexpr Status kInvalidFunction{1};
inline constexpr Status kFileNotFound{2};
inline constexpr Status kPathNotFound{3};
inline constexpr Status kAccessDenied{5};
inline constexpr Status kInvalidHandle{6};
inline constexpr Status kNotEnoughMemory{8};
inline constexpr Status kBadFormat{11};
inline constexpr Status kFileExists{80};
inline constexpr Status kInvalidData{13};
inline constexpr Status kOutOfMemory{14};
inline constexpr Status kNoMoreFiles{18};
inline constexpr Status kSharingViolation{32};
inline constexpr Status kDiskFull{112};
inline constexpr Status kDirNotEmpty{145};
inline constexpr Status kBadPathname{161};
inline constexpr Status kDirectory{267};
inline constexpr Status kWriteFault{29};
inline constexpr Status kGenFailure{31};
inline constexpr Status kInvalidParameter{87};
inline constexpr Status kInsufficientBuffer{122};
inline constexpr Status kInvalidName{123};
inline constexpr Status kModNotFound{126};
inline constexpr Status kProcNotFound{127};
inline constexpr Status kAlreadyExists{183};
inline constexpr Status kEnvironmentVariableNotFound{203};
inline constexpr Status kFilenameExcedRange{206};
inline constexpr Status kNoData{232};
inline constexpr Status kMoreData{234};
inline constexpr Status kNotOwner{288};
inline constexpr Status kWaitTimeout{258};
inline constexpr Status kNoMoreItems{259};
inline constexpr Status kMrMidNotFound{317};
inline constexpr Status kOperationAborted{995};
inline constexpr Status kIoIncomplete{996};
inline constexpr Status kIoPending{997};
inline constexpr Status kServiceRequestTimeout{1053};
inline constexpr Status kServiceAlreadyRunning{1056};
inline constexpr Status kServiceDisabled{1058};
inline constexpr Status kServiceDoesNotExist{1060};
inline constexpr Status kServiceExists{1073};
inline constexpr Status kDeviceNotConnected{1167};
inline constexpr Status kNotFound{1168};
inline constexpr Status kNotAllAssigned{1300};
inline constexpr Status kNoSuchPrivilege{1313};
inline constexpr Status kLogFileFull{1502};
inline constexpr Status kInstallFailure{1603};
inline constexpr Status kUnknownProduct{1605};
inline constexpr Status kUnknownProperty{1608};
inline constexpr Status kBadConfiguration{1610};
inline constexpr Status kInvalidCommandLine{1639};
inline constexpr Status kFunctionNotCalled{1626};
inline constexpr Status kInvalidUserBuffer{1784};
inline constexpr Status kResourceTypeNotFound{1813};
}  // namespace error

namespace hresult {
inline constexpr HResult kOk{0};
inline constexpr HResult kFalse{1};
inline constexpr HResult kNoInterface = static_cast<HResult>(0x80004002);
inline constexpr HResult kPointer = static_cast<HResult>(0x80004003);
inline constexpr HResult kFail = static_cast<HResult>(0x80004005);
inline constexpr HResult kClassNotRegistered = static_cast<HResult>(0x80040154);
inline constexpr HResult kRpcServerUnavailable = static_cast<HResult>(0x800706BA);
inline constexpr HResult kOutOfMemory = static_cast<HResult>(0x8007000E);
inline constexpr HResult kServerExecFailure = static_cast<HResult>(0x80080005);

[[nodiscard]] inline constexpr bool Succeeded(HResult hr) { return ToCode(hr) >= 0; }
[[nodiscard]] inline constexpr bool Failed(HResult hr) { return ToCode(hr) < 0; }
[[nodiscard]] inline constexpr HResult FromWin32(Status error) {
    return error == error::kSuccess ? kOk
                                    : static_cast<HResult>((ToCode(error) & 0xFFFF) | 0x80070000u);
}
}  // namespace hresult

// Wait results of WaitForSingleObject.
namespace wait {
inline constexpr uint32_t kObject0 = 0;
inline constexpr uint32_t kAbandoned = 0x80;
inline constexpr uint32_t kTimeout = 258;
inline constexpr uint32_t kFailed = 0xFFFFFFFF;
inline constexpr uint32_t kInfinite = 0xFFFFFFFF;
}  // namespace wait

}  // namespace orbhelm
