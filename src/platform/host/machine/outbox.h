// What the simulated PC hands to the outside: debugger output, standard output, commands run,
// events posted to the agent, moves left for the next start of Windows, and the exit code of
// each run. Every record is kept in memory; a
// machine folder also gets it appended to outbox/<stream>.jsonl at once, one JSON object per line,
// so that every text comes back exactly.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/status.h"
#include "platform/host/machine/folder_files.h"

namespace orbhelm::platform::host {

inline constexpr char kOutboxFolder[] = "outbox";

struct EventRecord {
    std::u16string eventClass;
    std::u16string body;
    HResult result = hresult::kOk;  // what SendEvent answered
};

// An entry of the Windows event log.
struct NtEventRecord {
    std::u16string source;
    uint16_t type = 0;
    uint16_t category = 0;
    uint32_t eventId = 0;
    std::vector<std::u16string> strings;
};

struct CommandRecord {
    std::optional<std::u16string> application;
    std::u16string commandLine;
    uint32_t creationFlags = 0;
};

class Outbox {
public:
    Outbox() = default;
    // The outbox/ of a machine folder, made at the first record. Refused (MachineFolderError)
    // when it or one of its files is there but not a folder or a regular file.
    explicit Outbox(std::shared_ptr<const FolderFiles> folder);
    // Makes outbox/ and opens runs.jsonl before a run, so that a run whose exit code could not
    // be recorded is refused before it starts.
    void OpenRunRecord();

    void RecordDebugOutput(std::u16string_view text);
    // Bytes written to standard output, kept as the characters of the same numbers.
    void RecordStandardOutput(std::string_view bytes);
    void RecordCommand(const CommandRecord& command);
    void RecordEvent(const EventRecord& event);
    void RecordRun(std::u16string_view commandLine, int32_t exitCode);
    void RecordNtEvent(const NtEventRecord& event);
    // A move (or, without a target, a deletion) that Windows does when it next starts.
    void RecordDelayedMove(std::u16string_view existing, const std::u16string* target);

    const std::vector<std::u16string>& debugOutput() const { return debugOutput_; }
    const std::string& standardOutput() const { return standardOutput_; }
    const std::vector<CommandRecord>& commands() const { return commands_; }
    const std::vector<EventRecord>& events() const { return events_; }
    const std::vector<NtEventRecord>& ntEvents() const { return ntEvents_; }

private:
    enum Stream { kDebug, kStdout, kCommands, kEvents, kRuns, kNtEvents, kDelayedMoves, kStreams };

    // A record the file cannot take is reported on standard error, once for each file.
    void Append(Stream stream, std::string jsonLine);

    std::shared_ptr<const FolderFiles> folder_;
    std::array<FileHandle, kStreams> files_;  // opened at their first record
    std::array<bool, kStreams> failed_{};
    std::vector<std::u16string> debugOutput_;
    std::string standardOutput_;
    std::vector<CommandRecord> commands_;
    std::vector<EventRecord> events_;
    std::vector<NtEventRecord> ntEvents_;
};

// A JSON string literal of exactly this UTF-16 text: ASCII only, with every other unit
// (lone surrogates included) written as a \u escape.
std::string JsonString(std::u16string_view text);
void AppendJsonString(std::string& out, std::u16string_view text);

}  // namespace orbhelm::platform::host
