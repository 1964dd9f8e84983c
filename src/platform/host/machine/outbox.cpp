/*
 * Writes the simulated PC's records as JSON lines. Most Record methods keep their record in memory
 * for the getters, build one JSON object with JsonString or AppendJsonString, and pass it to
 * Append, which opens the stream's file under outbox/ when its first line arrives. An Outbox
 * without a folder keeps only the memory copies. A stream whose file fails once is dropped for the
 * rest of the run, while the other streams go on.
 */
#include "platform/host/machine/outbox.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace orbhelm::platform::host {

namespace {

// Indexed by Stream, so the order here must follow the enum from kDebug to kDelayedMoves.
constexpr const char* kStreamFiles[] = {"outbox/debug.jsonl",        "outbox/stdout.jsonl",
                                        "outbox/commands.jsonl",     "outbox/events.jsonl",
                                        "outbox/runs.jsonl",         "outbox/nt-event-log.jsonl",
                                        "outbox/delayed-moves.jsonl"};

// The units written as they are: printable ASCII but the quote and the backslash.
constexpr std::array<bool, 0x80> kPlain = [] {
    std::array<bool, 0x80> plain{};
    for (char16_t c = 0x20; c < 0x7F; ++c) {
        plain[c] = c != u'"' && c != u'\\';
    }
    return plain;
}();

}  // namespace

Outbox::Outbox(std::shared_ptr<const FolderFiles> folder) : folder_(std::move(folder)) {
    folder_->CheckFolderIfPresent(kOutboxFolder);
    for (const char* file : kStreamFiles) {
        folder_->CheckFileIfPresent(file);
    }
}

void Outbox::OpenRunRecord() {
    // The file is opened only once, and nothing is opened without a folder. A failure to make the
    // folder or open the file is not caught here, so it reaches the caller before the run starts.
    if (folder_ && !files_[kRuns]) {
        folder_->MakeFolders(kOutboxFolder);
        files_[kRuns] = folder_->OpenForAppend(kStreamFiles[kRuns]);
    }
}

void AppendJsonString(std::string& out, std::u16string_view text) {
    constexpr char kHex[] = "0123456789abcdef";
    // Room for one byte a unit, as printable ASCII takes; an escape makes more.
    size_t start = out.size();
    // Each unit is first given one byte, plus two for the quotes. An escape grows the string by
    // its extra bytes: 1 for a quote and 5 for a unit such as U+00E9, whose six bytes take the
    // place of the one already reserved.
    out.resize(start + text.size() + 2);
    char* at = out.data() + start;
    *at++ = '"';
    for (char16_t c : text) {
        if (c < kPlain.size() && kPlain[c]) {
            *at++ = static_cast<char>(c);
            continue;
        }
        bool shortEscape = c == u'"' || c == u'\\';
        size_t written = static_cast<size_t>(at - out.data());
        out.resize(out.size() + (shortEscape ? 1 : 5));
        // The write position is taken again after the resize, because resizing may move the
        // buffer.
        at = out.data() + written;
        *at++ = '\\';
        if (shortEscape) {
            *at++ = static_cast<char>(c);
        } else {
            for (char digit :
                 {'u', kHex[c >> 12], kHex[c >> 8 & 0xF], kHex[c >> 4 & 0xF], kHex[c & 0xF]}) {
                *at++ = digit;
            }
        }
    }
    *at = '"';
}

std::string JsonString(std::u16string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    AppendJsonString(out, text);
    return out;
}

void Outbox::Append(Stream stream, std::string jsonLine) {
    // A default-built Outbox has no folder and writes nothing. A stream that has failed once is
    // skipped, so the notice on standard error appears at most once for each file.
    if (!folder_ || failed_[stream]) {
        return;
    }
    std::string fault;
    try {
        if (!files_[stream]) {
            folder_->MakeFolders(kOutboxFolder);
            files_[stream] = folder_->OpenForAppend(kStreamFiles[stream]);
        }
        jsonLine.push_back('\n');
        if (WriteAll(files_[stream].get(), jsonLine)) {
            return;
        }
        fault = folder_->PathOf(kStreamFiles[stream]).string() +
                ": cannot be written: " + std::strerror(errno);
    } catch (const MachineFolderError& e) {
        fault = e.what();
    }
    failed_[stream] = true;
    std::fprintf(stderr, "orbhelm: outbox record lost: %s\n", fault.c_str());
}

void Outbox::RecordDebugOutput(std::u16string_view text) {
    debugOutput_.emplace_back(text);
    constexpr std::string_view kStart = "{\"text\":";
    std::string line;
    line.reserve(kStart.size() + text.size() + 4);
    line += kStart;
    AppendJsonString(line, text);
    line += '}';
    Append(kDebug, std::move(line));
}

void Outbox::RecordStandardOutput(std::string_view bytes) {
    standardOutput_ += bytes;
    std::u16string text;
    for (char byte : bytes) {
        text.push_back(static_cast<unsigned char>(byte));
    }
    Append(kStdout, "{\"text\":" + JsonString(text) + "}");
}

void Outbox::RecordCommand(const CommandRecord& command) {
    commands_.push_back(command);
    std::string application = command.application ? JsonString(*command.application) : "null";
    Append(kCommands, "{\"application\":" + application +
                          ",\"commandLine\":" + JsonString(command.commandLine) +
                          ",\"creationFlags\":" + std::to_string(command.creationFlags) + "}");
}

void Outbox::RecordEvent(const EventRecord& event) {
    events_.push_back(event);
    Append(kEvents, "{\"eventClass\":" + JsonString(event.eventClass) +
                        ",\"body\":" + JsonString(event.body) +
                        ",\"result\":" + std::to_string(ToCode(event.result)) + "}");
}

void Outbox::RecordNtEvent(const NtEventRecord& event) {
    ntEvents_.push_back(event);
    std::string strings = "[";
    for (const std::u16string& text : event.strings) {
        // A comma goes before every string but the first, which is detected by the array text
        // still holding only its opening bracket.
        strings += (strings.size() > 1 ? "," : "") + JsonString(text);
    }
    Append(kNtEvents,
           "{\"source\":" + JsonString(event.source) + ",\"type\":" + std::to_string(event.type) +
               ",\"category\":" + std::to_string(event.category) +
               ",\"eventId\":" + std::to_string(event.eventId) + ",\"strings\":" + strings + "]}");
}

// Delayed moves and runs are written only to their files and have no copy in memory.
void Outbox::RecordDelayedMove(std::u16string_view existing, const std::u16string* target) {
    Append(kDelayedMoves, "{\"existing\":" + JsonString(existing) +
                              ",\"target\":" + (target ? JsonString(*target) : "null") + "}");
}

void Outbox::RecordRun(std::u16string_view commandLine, int32_t exitCode) {
    Append(kRuns, "{\"commandLine\":" + JsonString(commandLine) +
                      ",\"exitCode\":" + std::to_string(exitCode) + "}");
}

}  // namespace orbhelm::platform::host
