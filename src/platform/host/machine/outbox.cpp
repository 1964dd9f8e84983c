#include "platform/host/machine/outbox.h"

#include <cstdio>
#include <fstream>

namespace orbhelm::platform::host {

std::string JsonString(std::u16string_view text) {
    std::string out = "\"";
    for (char16_t c : text) {
        if (c == u'"' || c == u'\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        }
    }
    out.push_back('"');
    return out;
}

void Outbox::Append(const char* stream, const std::string& jsonLine) const {
    if (!folder_) {
        return;
    }
    std::filesystem::create_directories(*folder_);
    std::ofstream file(*folder_ / (std::string(stream) + ".jsonl"), std::ios::app);
    file << jsonLine << '\n';
}

void Outbox::RecordDebugOutput(std::u16string_view text) {
    debugOutput_.emplace_back(text);
    Append("debug", "{\"text\":" + JsonString(text) + "}");
}

void Outbox::RecordStandardOutput(std::string_view bytes) {
    standardOutput_ += bytes;
    std::u16string text;
    for (char byte : bytes) {
        text.push_back(static_cast<unsigned char>(byte));
    }
    Append("stdout", "{\"text\":" + JsonString(text) + "}");
}

void Outbox::RecordCommand(const CommandRecord& command) {
    commands_.push_back(command);
    std::string application = command.application ? JsonString(*command.application) : "null";
    Append("commands", "{\"application\":" + application +
                           ",\"commandLine\":" + JsonString(command.commandLine) +
                           ",\"creationFlags\":" + std::to_string(command.creationFlags) + "}");
}

void Outbox::RecordEvent(const EventRecord& event) {
    events_.push_back(event);
    Append("events", "{\"eventClass\":" + JsonString(event.eventClass) +
                         ",\"body\":" + JsonString(event.body) +
                         ",\"result\":" + std::to_string(event.result) + "}");
}

void Outbox::RecordRun(std::u16string_view commandLine, int32_t exitCode) {
    Append("runs", "{\"commandLine\":" + JsonString(commandLine) +
                       ",\"exitCode\":" + std::to_string(exitCode) + "}");
}

}  // namespace orbhelm::platform::host
