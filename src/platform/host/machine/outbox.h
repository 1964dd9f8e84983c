// What the simulated PC hands to the outside: debugger output, standard output, commands run,
// events posted to the agent, and the exit code of each run. Every record is kept in memory; a
// machine folder also gets it appended to outbox/<stream>.jsonl at once, one JSON object per line,
// so that every text comes back exactly.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orbhelm::platform::host {

struct EventRecord {
    std::u16string eventClass;
    std::u16string body;
    int32_t result = 0;  // what SendEvent answered
};

struct CommandRecord {
    std::optional<std::u16string> application;
    std::u16string commandLine;
    uint32_t creationFlags = 0;
};

class Outbox {
public:
    Outbox() = default;
    explicit Outbox(std::filesystem::path folder) : folder_(std::move(folder)) {}

    void RecordDebugOutput(std::u16string_view text);
    // Bytes written to standard output, kept as the characters of the same numbers.
    void RecordStandardOutput(std::string_view bytes);
    void RecordCommand(const CommandRecord& command);
    void RecordEvent(const EventRecord& event);
    void RecordRun(std::u16string_view commandLine, int32_t exitCode);

    const std::vector<std::u16string>& debugOutput() const { return debugOutput_; }
    const std::string& standardOutput() const { return standardOutput_; }
    const std::vector<CommandRecord>& commands() const { return commands_; }
    const std::vector<EventRecord>& events() const { return events_; }

private:
    void Append(const char* stream, const std::string& jsonLine) const;

    std::optional<std::filesystem::path> folder_;
    std::vector<std::u16string> debugOutput_;
    std::string standardOutput_;
    std::vector<CommandRecord> commands_;
    std::vector<EventRecord> events_;
};

// A JSON string literal of exactly this UTF-16 text: ASCII only, with every other unit
// (lone surrogates included) written as a \u escape.
std::string JsonString(std::u16string_view text);

}  // namespace orbhelm::platform::host
