/*
 * Encodes the reader's answers as frames of 32-bit numbers and length-prefixed texts, and moves
 * frames across a stream socket. EncodeStatus also makes the length prefix that WriteFrame puts
 * before each payload. FrameReader bounds every read by what is left, and DecodeStatus and
 * DecodeAnswer accept a frame only when it ends exactly after its last value, so a short or padded
 * frame decodes to nothing. ReadFrame checks the length against kFrameLimit before it allocates.
 */
#include "platform/host/package_reader_protocol.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace orbhelm::platform::host::package_reader {

namespace {

// Copies the number's bytes as they lie in memory, so both ends must share byte order; on a
// little-endian machine 110 becomes 6E 00 00 00.
void PutNumber(std::string& out, uint32_t number) {
    out.append(reinterpret_cast<const char*>(&number), sizeof number);
}

// A text is its byte count then its bytes: "abc" takes 7 bytes, and zero bytes inside a text
// survive.
void PutText(std::string& out, std::string_view text) {
    PutNumber(out, static_cast<uint32_t>(text.size()));
    out.append(text);
}

// Takes what a frame holds from its front, never beyond its end.
class FrameReader {
public:
    explicit FrameReader(std::string_view frame) : rest_(frame) {}

    bool Number(uint32_t& number) {
        if (rest_.size() < sizeof number) {
            return false;
        }
        std::memcpy(&number, rest_.data(), sizeof number);
        rest_.remove_prefix(sizeof number);
        return true;
    }

    bool Text(std::string& text) {
        uint32_t size = 0;
        // A claimed size of 1000 with 10 bytes left fails here rather than reading past the frame.
        if (!Number(size) || rest_.size() < size) {
            return false;
        }
        text = rest_.substr(0, size);
        rest_.remove_prefix(size);
        return true;
    }

    bool AtEnd() const { return rest_.empty(); }

private:
    std::string_view rest_;
};

}  // namespace

std::string EncodeStatus(uint32_t status) {
    std::string frame;
    PutNumber(frame, status);
    return frame;
}

std::optional<uint32_t> DecodeStatus(std::string_view frame) {
    FrameReader reader(frame);
    uint32_t status = 0;
    return reader.Number(status) && reader.AtEnd() ? std::optional<uint32_t>(status) : std::nullopt;
}

// One record with the fields "" and "x" encodes to 25 bytes: 12 for the two statuses and the
// record count, 4 for the field count, then 4 and 5 for the texts.
std::string EncodeAnswer(const QueryAnswer& answer) {
    std::string frame;
    PutNumber(frame, answer.prepareStatus);
    PutNumber(frame, answer.executeStatus);
    PutNumber(frame, static_cast<uint32_t>(answer.records.size()));
    for (const std::vector<std::string>& record : answer.records) {
        PutNumber(frame, static_cast<uint32_t>(record.size()));
        for (const std::string& field : record) {
            PutText(frame, field);
        }
    }
    return frame;
}

std::optional<QueryAnswer> DecodeAnswer(std::string_view frame) {
    FrameReader reader(frame);
    QueryAnswer answer;
    uint32_t records = 0;
    if (!reader.Number(answer.prepareStatus) || !reader.Number(answer.executeStatus) ||
        !reader.Number(records)) {
        return std::nullopt;
    }
    // Records are taken one by one: a count larger than the frame holds ends at its end.
    for (uint32_t i = 0; i < records; ++i) {
        uint32_t fields = 0;
        if (!reader.Number(fields)) {
            return std::nullopt;
        }
        std::vector<std::string>& record = answer.records.emplace_back();
        for (uint32_t j = 0; j < fields; ++j) {
            if (!reader.Text(record.emplace_back())) {
                return std::nullopt;
            }
        }
    }
    return reader.AtEnd() ? std::optional<QueryAnswer>(std::move(answer)) : std::nullopt;
}

bool WriteFrame(int socket, std::string_view payload) {
    if (payload.size() > kFrameLimit) {
        return false;
    }
    // The prefix and payload go out from one buffer; send is repeated because a stream socket may
    // take fewer bytes than offered, and a send of 0 bytes counts as failure.
    std::string frame = EncodeStatus(static_cast<uint32_t>(payload.size()));
    frame.append(payload);
    std::string_view rest = frame;
    while (!rest.empty()) {
        // MSG_NOSIGNAL: a reader that has gone away is an answer, not a SIGPIPE.
        ssize_t sent = send(socket, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        rest.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

std::optional<std::string> ReadFrame(int socket, int timeoutMilliseconds) {
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, so the timeout bounds the whole frame rather than each poll;
    // with -1 it is unused and poll waits without limit.
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    auto receive = [&](char* into, size_t size) {
        while (size > 0) {
            int wait = -1;
            if (timeoutMilliseconds >= 0) {
                auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                wait = static_cast<int>(std::max<int64_t>(left.count(), 0));
            }
            pollfd ready{socket, POLLIN, 0};
            int polled = poll(&ready, 1, wait);
            if (polled < 0 && errno == EINTR) {
                continue;
            }
            // A poll of 0 means the deadline passed; below, a recv of 0 means the other end
            // closed.
            if (polled <= 0) {
                return false;
            }
            ssize_t got = recv(socket, into, size, 0);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return false;
            }
            into += got;
            size -= static_cast<size_t>(got);
        }
        return true;
    };
    uint32_t size = 0;
    // The length is checked before the buffer is made, so a damaged length cannot make it allocate
    // gigabytes; a length of 0 gives an empty payload.
    if (!receive(reinterpret_cast<char*>(&size), sizeof size) || size > kFrameLimit) {
        return std::nullopt;
    }
    std::string payload(size, '\0');
    if (!receive(payload.data(), payload.size())) {
        return std::nullopt;
    }
    return payload;
}

}  // namespace orbhelm::platform::host::package_reader
