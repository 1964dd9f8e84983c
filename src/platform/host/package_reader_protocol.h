// What the host's MSI.DLL stand-in and orbhelm-msi-reader say to each other. The reader is a
// program of its own that opens a Windows Installer package with libmsi and runs the queries
// the stand-in hands it, so that a crash or hang inside the library on a damaged package ends
// the reader and never the program.
//
// Both ends speak in frames: a 32-bit length in the machine's byte order, then that many bytes.
// 1. The reader, started with the package's path as its one argument and a socket as its
//    standard input and output, answers one frame: the status of opening the package.
// 2. Then it answers each query frame (the SQL text, UTF-8) with the frame of a QueryAnswer.
// 3. It ends when its input ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbhelm::platform::host::package_reader {

// The longest frame either end takes.
inline constexpr size_t kFrameLimit = size_t{64} << 20;

inline constexpr uint32_t kOpenFailed = 110;       // ERROR_OPEN_FAILED
inline constexpr uint32_t kBadQuerySyntax = 1615;  // ERROR_BAD_QUERY_SYNTAX
inline constexpr uint32_t kFunctionFailed = 1627;  // ERROR_FUNCTION_FAILED

// A query run on the package: whether it could be prepared and executed, and the records it
// fetched, each with its fields from 0 to its field count as text.
struct QueryAnswer {
    uint32_t prepareStatus = 0;
    uint32_t executeStatus = 0;
    std::vector<std::vector<std::string>> records;
};

std::string EncodeStatus(uint32_t status);
std::optional<uint32_t> DecodeStatus(std::string_view frame);
std::string EncodeAnswer(const QueryAnswer& answer);
// None when the frame is not an answer.
std::optional<QueryAnswer> DecodeAnswer(std::string_view frame);

// Writes one frame to a socket; false when it cannot (the other end is gone).
bool WriteFrame(int socket, std::string_view payload);
// Reads one frame, waiting at most `timeoutMilliseconds` for it (-1: as long as it takes);
// none when the other end is gone, took too long, or sent more than the limit.
std::optional<std::string> ReadFrame(int socket, int timeoutMilliseconds);

}  // namespace orbhelm::platform::host::package_reader
