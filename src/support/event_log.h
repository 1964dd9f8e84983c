// The event logs that the endpoint-management agent configures for all its programs: rolling
// files of XML-like event records, and the Windows event log. The configuration is read from
// the registry, shared by every program of the agent; writers in all processes take turns on
// the named mutex "CELOGMUTEX".
//
//   HKLM\Software\Brenlow\Brenlow Agent\Event Logging\<subkey>
//     a subkey named logfile... (any case) is a file log, nteventlog... a Windows event log;
//     values Severity (DWORD mask, default 7; bit 31 adds memory figures to file records),
//     FilePath (folder, environment variables expanded; default the agent's Logs folder),
//     FileName (default a.log), MaxSize (KB, default 100, at least 10), MaxFiles (default 20,
//     at least 2).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/format.h"

namespace orbhelm {

inline constexpr char16_t kEventLoggingKey[] = u"Software\\Brenlow\\Brenlow Agent\\Event Logging";
inline constexpr char16_t kEventLogMutexName[] = u"CELOGMUTEX";
// SYSTEM and Administrators have full control; every other account may only wait for the
// mutex and release it.
inline constexpr char16_t kEventLogMutexSecurity[] =
    u"D:(A;;0x1F0001;;;SY)(A;;0x1F0001;;;BA)(A;;0x100001;;;WD)";
inline constexpr uint32_t kEventLogMutexWait = 200;  // ms; an event that waits longer is dropped
inline constexpr char16_t kNtEventSource[] = u"Carrowen";
inline constexpr uint32_t kNtEventId = 0x4CE20006;

inline constexpr uint32_t kDefaultSeverityMask = 7;
inline constexpr uint32_t kMemoryFiguresBit = 0x80000000;

class EventLog {
public:
    explicit EventLog(uint32_t mask) : mask_(mask) {}
    virtual ~EventLog() = default;

    virtual void Write(uint32_t severity, std::u16string_view source, std::u16string_view module,
                       std::u16string_view process, std::u16string_view text) = 0;

    uint32_t mask() const { return mask_; }
    bool Accepts(uint32_t severity) const { return (mask_ & severity) != 0; }

private:
    uint32_t mask_;
};

// A rolling log file: beyond its maximum size it is renamed (a.log to a1.log, a2.log, ...),
// the oldest .log file of its folder deleted when the folder holds the maximum count.
class FileEventLog : public EventLog {
public:
    FileEventLog(uint32_t mask, std::u16string folder, std::u16string_view fileName,
                 uint32_t maxSizeKb, uint32_t maxFiles, std::u16string hostName);

    void Write(uint32_t severity, std::u16string_view source, std::u16string_view module,
               std::u16string_view process, std::u16string_view text) override;

    const std::u16string& folder() const { return folder_; }
    const std::u16string& filePath() const { return filePath_; }
    uint32_t maxSizeKb() const { return maxSizeKb_; }
    uint32_t maxFiles() const { return maxFiles_; }

private:
    // False when the file could not be made room for: the event is then not written.
    bool Rotate() const;
    std::u16string NumberedPath(uint32_t number) const;

    std::u16string folder_;
    std::u16string filePath_;
    uint32_t maxSizeKb_;
    uint32_t maxFiles_;
    std::u16string hostName_;
};

class NTEventLog : public EventLog {
public:
    using EventLog::EventLog;

    void Write(uint32_t severity, std::u16string_view source, std::u16string_view module,
               std::u16string_view process, std::u16string_view text) override;
};

// The record FileEventLog appends, before its conversion to UTF-8. `localTime` is the time of
// the event; memory figures are added when the mask has bit 31.
struct EventRecordFacts {
    std::u16string date;  // 15 characters, as "Dec  4 09:05:17"
    uint32_t severity = 0;
    std::u16string hostName;
    std::u16string source;
    std::u16string module;
    std::u16string process;
    uint32_t processId = 0;
    uint32_t threadId = 0;
    uint32_t tickCount = 0;
    std::optional<std::u16string> memoryFigures;  // " memUsagePct='..' ... "
};
std::u16string ComposeEventRecord(const EventRecordFacts& facts, std::u16string_view text);

// The text made safe for the CDATA section: bare line feeds get their carriage return, and
// "]]&" and "]]>" become "]]&amp;" and "]]&gt;".
std::u16string PrepareEventText(std::u16string_view text);

// Reports events to the configured logs. The configuration is reloaded for every event that
// passes a cheap first test; an event whose severity exceeds every mask of the last load
// costs nothing until 60 seconds have passed since it.
class EventReporter {
public:
    void ReportEvent(uint32_t severity, std::u16string_view source, std::u16string_view text);

    // The cheap first test: true when the event is dropped without reading the configuration.
    bool Filtered(uint32_t severity) const;

private:
    // The logs of the configuration; none when the configuration key is missing.
    std::optional<std::vector<std::unique_ptr<EventLog>>> LoadLogs();
    const std::u16string& HostName();

    uint32_t largestMask_ = 31;
    uint32_t reloadTick_ = 0;
    std::optional<std::u16string> hostName_;  // read once
};

EventReporter& ProcessEventReporter();

void ReportEvent(uint32_t severity, std::u16string_view source, std::u16string_view text);

// The text formatted into a buffer of 4096 characters. A failure while formatting reports
// "Error while reporting event" (severity 2, source "ReportEventFmt") instead.
void ReportFormattedEvent(uint32_t severity, std::u16string_view source, std::u16string_view format,
                          std::span<const FormatArg> args);

template <typename... Args>
void ReportEventFmt(uint32_t severity, std::u16string_view source, std::u16string_view format,
                    const Args&... args) {
    if (ProcessEventReporter().Filtered(severity)) {
        return;
    }
    const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
    ReportFormattedEvent(severity, source, format,
                         std::span<const FormatArg>(list, sizeof...(Args)));
}

// "CEBasicCrypto(57)" for line 57 of ...\CEBasicCrypto.cpp: the file name without folder and
// extension, and the line.
std::u16string EventSourceOf(std::string_view sourceFile, uint32_t line);

// The narrow form: the source is made from the caller's file name and line, the format is
// single-byte text.
void ReportFormattedEvent(uint32_t severity, std::string_view sourceFile, uint32_t line,
                          std::string_view format, std::span<const FormatArg> args);

template <typename... Args>
void ReportEventFmt(uint32_t severity, std::string_view sourceFile, uint32_t line,
                    std::string_view format, const Args&... args) {
    if (ProcessEventReporter().Filtered(severity)) {
        return;
    }
    const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
    ReportFormattedEvent(severity, sourceFile, line, format,
                         std::span<const FormatArg>(list, sizeof...(Args)));
}

}  // namespace orbhelm
