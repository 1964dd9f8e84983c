// The local agent's event object (a component of the agent, outside the program): the ids
// the program creates and queries it with, and where SendEvent sits.
#pragma once

#include <cstdint>

#include "platform/com.h"

namespace orbhelm::platform {

inline constexpr Guid kClsidAgentEventClient = {
    0x43043A36, 0x0302, 0x4375, {0x80, 0x86, 0xF7, 0xDD, 0x36, 0x8D, 0xCA, 0xDC}};
inline constexpr Guid kIidAgentEventClient = {
    0x00C3D202, 0xCEA3, 0x413C, {0xAE, 0x98, 0x82, 0x81, 0x93, 0xCC, 0x79, 0xC8}};
inline constexpr Guid kIidAgentEventSender = {
    0xF35A34E2, 0xA5D5, 0x4931, {0xAE, 0xF4, 0xB2, 0xD1, 0x0C, 0xE3, 0x4D, 0x2F}};

// IAgentEventSender::SendEvent(BSTR eventClass, BSTR body): entry 29 of the function table,
// entries 0 to 2 being IUnknown's.
inline constexpr uint32_t kSendEventEntry = 29;

}  // namespace orbhelm::platform
