/*
 * Delivers each reported event to the logs configured under the Event Logging registry key, and
 * reads that configuration again for every event that EventReporter::Filtered lets through.
 * ReportEvent loads the logs, takes the cross-process mutex and calls each log's Write.
 * FileEventLog appends a UTF-8 record composed by ComposeEventRecord and rotates its file by size,
 * while NTEventLog reports one string to the Windows event log. Between events the reporter keeps
 * only largestMask_, reloadTick_ and the host name, which is read once. The formatting entry
 * points turn a formatting failure into a severity-2 event instead of an exception.
 */
#include "support/event_log.h"

#include <algorithm>

#include "common/text.h"
#include "platform/platform.h"

namespace orbhelm {

namespace {

// reloadTick_ is set this far ahead at each load; until then an event whose severity exceeds every
// loaded mask is dropped without touching the registry.
constexpr uint32_t kReloadInterval = 60000;  // ms
// Severities are clamped to this range before they reach the logs, so 0 becomes 1 and 40 becomes
// 16.
constexpr uint32_t kMinSeverity = 1;
constexpr uint32_t kMaxSeverity = 16;
constexpr size_t kEventTextBuffer = 4096;  // characters, terminator included
constexpr size_t kPathBuffer = 260;

// The FileEventLog constructor raises MaxSize and MaxFiles values below these minimums to them.
constexpr uint32_t kDefaultMaxSizeKb = 100;
constexpr uint32_t kMinMaxSizeKb = 10;
constexpr uint32_t kDefaultMaxFiles = 20;
constexpr uint32_t kMinMaxFiles = 2;
constexpr char16_t kDefaultFileName[] = u"a.log";
constexpr char16_t kLogsBelowProgramFiles[] = u"\\Brenlow\\Brenlow Agent\\Logs";
constexpr char16_t kFallbackFolder[] = u"C:\\Temp";

using platform::RegistryKey;

// The part after the last backslash or slash, or the whole path when it has neither:
// "C:\Agent\svc.exe" gives "svc.exe".
std::u16string_view NameAfterFolder(std::u16string_view path) {
    size_t separator = path.find_last_of(u"\\/");
    return separator == std::u16string_view::npos ? path : path.substr(separator + 1);
}

// Creates the folder and any missing folder above it.
bool CreateFolder(const std::u16string& folder) {
    Status status = platform::files().CreateDirectory(folder, nullptr);
    if (status == error::kSuccess || status == error::kAlreadyExists) {
        return true;
    }
    // Any error other than a missing parent cannot be cured by creating parents.
    if (status != error::kPathNotFound) {
        return false;
    }
    // Recursion stops at a drive root or a leading backslash. For "C:\Logs" the separator follows
    // "C:", so a missing drive fails here instead of recursing further.
    size_t separator = folder.find_last_of(u'\\');
    if (separator == std::u16string::npos || separator == 0 || folder[separator - 1] == u':' ||
        !CreateFolder(folder.substr(0, separator))) {
        return false;
    }
    // The folder is tried again once its parent exists.
    status = platform::files().CreateDirectory(folder, nullptr);
    return status == error::kSuccess || status == error::kAlreadyExists;
}

// "Dec  4 09:05:17": the month, the day padded with a blank and the time of the C library's
// local-time text.
std::u16string EventDate(const SystemTime& local) {
    static constexpr const char16_t* kMonths[] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                  u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
    const char16_t* month =
        local.month >= 1 && local.month <= 12 ? kMonths[local.month - 1] : u"???";
    // "%3d" pads the day to three characters, including the blank after the month: day 4 of
    // December gives "Dec  4" and day 14 gives "Dec 14".
    return Format(u"%s%3d %02d:%02d:%02d", month, local.day, local.hour, local.minute,
                  local.second);
}

SystemTime LocalNow() {
    SystemTime universal = platform::clock().GetSystemTime();
    SystemTime local = universal;
    // When the conversion fails, the record carries UTC time rather than no time.
    if (platform::clock().SystemTimeToTzSpecificLocalTime(universal, local) != error::kSuccess) {
        return universal;
    }
    return local;
}

std::u16string MemoryFigures() {
    constexpr uint64_t kMegabyte = 1024 * 1024;
    platform::MemoryStatus memory;
    // A failed query leaves every figure at 0 rather than failing the record.
    if (platform::process().GlobalMemoryStatus(memory) != error::kSuccess) {
        memory = {};
    }
    uint64_t workingSet = 0;
    if (platform::process().GetProcessWorkingSet(workingSet) != error::kSuccess) {
        workingSet = 0;
    }
    // Figures are whole megabytes, rounded down: a working set of 1,572,864,000 bytes shows as
    // 1500.
    return Format(u" memUsagePct='%d' workingSetMBs='%d' physicalMBs='%d' ", memory.memoryLoad,
                  static_cast<uint32_t>(workingSet / kMegabyte),
                  static_cast<uint32_t>(memory.totalPhysical / kMegabyte));
}

// Only 2, 4 and 8 map to less than an error. 1, 16 and every other clamped value are reported as
// errors.
uint16_t NtEventType(uint32_t severity) {
    switch (severity) {
        case 2:
            return platform::event_type::kWarning;
        case 4:
        case 8:
            return platform::event_type::kInformation;
        default:
            return platform::event_type::kError;
    }
}

// A null key, as passed for an unreadable subkey or for the default log, yields the fallback.
// StringOf gives no value in the same cases, so every setting falls back to its default.
uint32_t DwordOr(RegistryKey* key, std::u16string_view name, uint32_t fallback) {
    uint32_t value = 0;
    return key != nullptr && platform::ReadDword(*key, name, value) == error::kSuccess ? value
                                                                                       : fallback;
}

std::optional<std::u16string> StringOf(RegistryKey* key, std::u16string_view name) {
    std::u16string value;
    if (key == nullptr || platform::ReadString(*key, name, value) != error::kSuccess) {
        return std::nullopt;
    }
    return value;
}

// The agent's Logs folder below Program Files; C:\Temp when there is no Program Files folder.
std::u16string DefaultFolder() {
    using namespace platform;
    std::unique_ptr<RegistryKey> key;
    std::optional<std::u16string> programFiles;
    if (registry().OpenKey(RootKey::LocalMachine, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                           key_access::kRead, key) == error::kSuccess) {
        programFiles = StringOf(key.get(), u"ProgramFilesDir");
    }
    // An empty ProgramFilesDir counts as missing, and so does an empty SystemDrive, which leads to
    // C:\Temp.
    if (!programFiles || programFiles->empty()) {
        std::u16string systemDrive;
        if (process().GetEnvironmentVariable(u"SystemDrive", systemDrive) == error::kSuccess &&
            !systemDrive.empty()) {
            programFiles = systemDrive + u"\\Program Files";
        }
    }
    if (!programFiles || programFiles->empty()) {
        return kFallbackFolder;
    }
    return *programFiles + kLogsBelowProgramFiles;
}

// Environment variables expanded; a result that does not fit its 260 characters names no
// folder.
std::u16string ExpandedFolder(std::u16string_view path) {
    std::u16string expanded;
    // An empty result makes FileEventLog::Write return at once, so that log stays silent.
    if (platform::process().ExpandEnvironmentStrings(path, expanded) != error::kSuccess ||
        expanded.size() >= kPathBuffer) {
        return u"";
    }
    return expanded;
}

bool StartsWithIgnoringCase(std::u16string_view text, std::u16string_view start) {
    return text.size() >= start.size() && EqualsIgnoreCase(text.substr(0, start.size()), start);
}

}  // namespace

// folder_ is declared before filePath_, so it is already constructed when filePath_ is built from
// it; reordering the fields would read folder_ too early. The minimums apply here: MaxFiles 1
// becomes 2.
FileEventLog::FileEventLog(uint32_t mask, std::u16string folder, std::u16string_view fileName,
                           uint32_t maxSizeKb, uint32_t maxFiles, std::u16string hostName)
    : EventLog(mask),
      folder_(std::move(folder)),
      filePath_(folder_ + u"\\" + std::u16string(fileName)),
      maxSizeKb_(std::max(maxSizeKb, kMinMaxSizeKb)),
      maxFiles_(std::max(maxFiles, kMinMaxFiles)),
      hostName_(std::move(hostName)) {}

// For "C:\Logs\a.log" and 3 this gives "C:\Logs\a3.log". A dot that lies only in a folder name, as
// in "C:\my.logs\a", puts the number at the end: "C:\my.logs\a3".
std::u16string FileEventLog::NumberedPath(uint32_t number) const {
    size_t nameStart = filePath_.find_last_of(u'\\') + 1;
    size_t dot = filePath_.find_last_of(u'.');
    if (dot == std::u16string::npos || dot < nameStart) {
        dot = filePath_.size();
    }
    return filePath_.substr(0, dot) + Format(u"%u", number) + filePath_.substr(dot);
}

bool FileEventLog::Rotate() const {
    platform::Files& files = platform::files();
    uint32_t count = 0;
    std::optional<std::u16string> oldest;
    uint64_t oldestTime = 0;
    {
        platform::FindData entry;
        std::unique_ptr<platform::FindHandle> search;
        Status status = files.FindFirstFile(folder_ + u"\\*.log", entry, search);
        while (status == error::kSuccess && count < maxFiles_) {
            ++count;
            std::u16string path = folder_ + u"\\" + entry.fileName;
            if (!EqualsIgnoreCase(path, filePath_) &&
                (!oldest || entry.lastWriteTime < oldestTime)) {
                oldest = path;
                oldestTime = entry.lastWriteTime;
            }
            status = search->FindNext(entry);
        }
    }
    // With the folder full, deleting the oldest file frees one place for the renamed file.
    if (count >= maxFiles_ && oldest) {
        if (files.DeleteFile(*oldest) != error::kSuccess) {
            return false;
        }
        --count;
    }
    if (count >= maxFiles_) {
        return true;  // nothing may go: the current file grows on
    }
    // Numbers are tried from 1 upward. MoveFileEx without flags fails with already-exists for a
    // taken name, so a.log goes to the first free aN.log.
    for (uint32_t number = 1;; ++number) {
        std::u16string target = NumberedPath(number);
        Status moved = files.MoveFileEx(filePath_, &target, 0);
        if (moved == error::kSuccess) {
            return true;
        }
        if (moved != error::kAlreadyExists) {
            return false;
        }
    }
}

void FileEventLog::Write(uint32_t severity, std::u16string_view source, std::u16string_view module,
                         std::u16string_view process, std::u16string_view text) {
    // The severity is tested against this log's own mask: mask 7 takes 1, 2 and 4 but not 8.
    if (!Accepts(severity) || folder_.empty()) {
        return;
    }
    // Time and tick are taken before folder creation and rotation, so the record shows when the
    // call came.
    SystemTime now = LocalNow();
    uint32_t tickCount = platform::clock().GetTickCount();
    if (!CreateFolder(folder_)) {
        return;
    }
    uint64_t size = 0;
    // The limit is computed in 64 bits: 100 KB means more than 102,400 bytes. When the size cannot
    // be read, the event is appended without rotation.
    if (platform::files().CreateFileAndGetSize(filePath_, size) == error::kSuccess &&
        size > uint64_t{maxSizeKb_} * 1024 && !Rotate()) {
        return;
    }
    EventRecordFacts facts;
    facts.date = EventDate(now);
    facts.severity = severity;
    facts.hostName = hostName_;
    facts.source = source;
    facts.module = module;
    facts.process = process;
    facts.processId = platform::process().GetCurrentProcessId();
    facts.threadId = platform::process().GetCurrentThreadId();
    facts.tickCount = tickCount;
    if ((mask() & kMemoryFiguresBit) != 0) {
        facts.memoryFigures = MemoryFigures();
    }
    std::string record = ToUtf8(ComposeEventRecord(facts, text));
    platform::files().AppendToFile(
        filePath_, std::span(reinterpret_cast<const uint8_t*>(record.data()), record.size()));
}

std::u16string PrepareEventText(std::u16string_view text) {
    std::u16string prepared;
    prepared.reserve(text.size());
    // Bare line feeds come first: "a\nb" becomes "a\r\nb", and an existing "\r\n" is kept.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) {
            prepared.push_back(u'\r');
        }
        prepared.push_back(text[i]);
    }
    std::u16string safe;
    safe.reserve(prepared.size());
    // Escaping runs on the result and looks three characters ahead. i += 2 plus the loop's
    // increment steps past the matched triple, so "x]]>y" becomes "x]]&gt;y", while "]" or "]]"
    // alone passes through.
    for (size_t i = 0; i < prepared.size(); ++i) {
        std::u16string_view next = std::u16string_view(prepared).substr(i, 3);
        if (next == u"]]&" || next == u"]]>") {
            safe += next == u"]]&" ? u"]]&amp;" : u"]]&gt;";
            i += 2;
        } else {
            safe.push_back(prepared[i]);
        }
    }
    return safe;
}

std::u16string ComposeEventRecord(const EventRecordFacts& facts, std::u16string_view text) {
    // Each record starts with CRLF, so records follow one another in the file; attribute values
    // are inserted as they are.
    std::u16string record = u"\r\n<event date='" + facts.date;
    record += u"' severity='" + Format(u"%u", facts.severity);
    record += u"' hostName='" + facts.hostName;
    record += u"' source='" + facts.source;
    record += u"' module='" + facts.module;
    record += u"' process='" + facts.process;
    record += u"' pid='" + Format(u"%u", facts.processId);
    record += u"' thread='" + Format(u"%u", facts.threadId);
    record += u"' tickCount='" + Format(u"%u", facts.tickCount) + u"'";
    // The figures carry their own leading and trailing blanks.
    if (facts.memoryFigures) {
        record += *facts.memoryFigures;
    }
    record += u" >\r\n  <![CDATA[" + PrepareEventText(text) + u"]]>\r\n</event>";
    return record;
}

void NTEventLog::Write(uint32_t severity, std::u16string_view source, std::u16string_view module,
                       std::u16string_view process, std::u16string_view text) {
    if (!Accepts(severity)) {
        return;
    }
    // The event source is registered anew for every event; a failed registration drops the event
    // for this log only.
    std::unique_ptr<platform::EventSource> eventSource;
    if (platform::ntEventLog().RegisterEventSource(kNtEventSource, eventSource) !=
        error::kSuccess) {
        return;
    }
    // One string: "process/module/source:text", for example
    // "svc.exe/C:\Agent\svc.exe/Net(12):text".
    const std::u16string strings[] = {std::u16string(process) + u"/" + std::u16string(module) +
                                      u"/" + std::u16string(source) + u":" + std::u16string(text)};
    eventSource->Report(NtEventType(severity), 0, kNtEventId, strings);
}

// The severity is compared as a number with the largest mask. After a load with masks of at most
// 7, severity 8 is dropped here for 60 seconds, while 4 reloads. A mask with bit 31 lets every
// severity through, and the first event always passes because no tick is below 0.
bool EventReporter::Filtered(uint32_t severity) const {
    return severity > largestMask_ && platform::clock().GetTickCount() < reloadTick_;
}

const std::u16string& EventReporter::HostName() {
    // A failed lookup stores an empty name, which is kept and never retried.
    if (!hostName_) {
        std::u16string name;
        if (platform::process().GetComputerName(name) != error::kSuccess) {
            name.clear();
        }
        hostName_ = std::move(name);
    }
    return *hostName_;
}

std::optional<std::vector<std::unique_ptr<EventLog>>> EventReporter::LoadLogs() {
    using namespace platform;
    std::unique_ptr<RegistryKey> configuration;
    if (registry().OpenKey(RootKey::LocalMachine, kEventLoggingKey, key_access::kRead,
                           configuration) != error::kSuccess) {
        return std::nullopt;
    }
    std::vector<std::unique_ptr<EventLog>> logs;
    std::optional<std::u16string> defaultFolder;
    // The default folder is computed at most once per load and shared by every file log without
    // FilePath.
    auto fileLog = [&](RegistryKey* key) {
        std::optional<std::u16string> folder = StringOf(key, u"FilePath");
        if (!folder) {
            if (!defaultFolder) {
                defaultFolder = DefaultFolder();
            }
            folder = defaultFolder;
        }
        return std::make_unique<FileEventLog>(
            DwordOr(key, u"Severity", kDefaultSeverityMask), ExpandedFolder(*folder),
            StringOf(key, u"FileName").value_or(kDefaultFileName),
            DwordOr(key, u"MaxSize", kDefaultMaxSizeKb),
            DwordOr(key, u"MaxFiles", kDefaultMaxFiles), HostName());
    };
    std::u16string name;
    // Subkey names match by prefix in any case, so "LogFile2" is a file log; other subkeys are
    // ignored.
    for (uint32_t index = 0; configuration->EnumKey(index, name) == error::kSuccess; ++index) {
        bool isFile = StartsWithIgnoringCase(name, u"logfile");
        bool isNt = StartsWithIgnoringCase(name, u"nteventlog");
        if (!isFile && !isNt) {
            continue;
        }
        std::unique_ptr<RegistryKey> key;
        if (registry().OpenKey(RootKey::LocalMachine,
                               std::u16string(kEventLoggingKey) + u"\\" + name, key_access::kRead,
                               key) != error::kSuccess) {
            key.reset();  // an unreadable subkey gives a log of the defaults
        }
        if (isFile) {
            logs.push_back(fileLog(key.get()));
        } else {
            logs.push_back(std::make_unique<NTEventLog>(
                DwordOr(key.get(), u"Severity", kDefaultSeverityMask)));
        }
    }
    // Without any matching subkey, a single file log with all defaults is used.
    if (logs.empty()) {
        logs.push_back(fileLog(nullptr));
    }
    // ReportEvent reset largestMask_ to 0, so it ends as the largest mask of this load.
    for (const std::unique_ptr<EventLog>& log : logs) {
        largestMask_ = std::max(largestMask_, log->mask());
    }
    return logs;
}

void EventReporter::ReportEvent(uint32_t severity, std::u16string_view source,
                                std::u16string_view text) {
    if (Filtered(severity)) {
        return;
    }
    // Reset and the new tick come before the load. When the key is missing, largestMask_ stays 0,
    // so Filtered drops every event above 0 until the interval passes.
    largestMask_ = 0;
    reloadTick_ = platform::clock().GetTickCount() + kReloadInterval;
    std::optional<std::vector<std::unique_ptr<EventLog>>> logs = LoadLogs();
    if (!logs) {
        return;  // without the configuration nothing is logged
    }
    std::u16string module;
    if (platform::process().GetModuleFileName(module) != error::kSuccess) {
        module.clear();
    }
    std::u16string process(NameAfterFolder(module));
    // Clamping happens after the filter, so Filtered sees the caller's value.
    severity = std::clamp(severity, kMinSeverity, kMaxSeverity);

    std::unique_ptr<platform::NamedMutex> mutex;
    if (platform::syncObjects().CreateMutex(
            kEventLogMutexSecurity, kEventLogMutexName,
            platform::mutex_access::kSynchronize | platform::mutex_access::kModifyState,
            mutex) != error::kSuccess) {
        return;
    }
    Status waitError = error::kSuccess;
    // An abandoned mutex is owned all the same, so writing goes on after a holder that died.
    uint32_t waited = mutex->Wait(kEventLogMutexWait, waitError);
    if (waited != wait::kObject0 && waited != wait::kAbandoned) {
        return;  // another writer holds the logs too long: the event is dropped
    }
    // Every log is written while the mutex is held, so records of different processes do not
    // interleave in a shared file.
    for (const std::unique_ptr<EventLog>& log : *logs) {
        log->Write(severity, source, module, process, text);
    }
    mutex->Release();
}

// One reporter per process, created on first use.
EventReporter& ProcessEventReporter() {
    static EventReporter reporter;
    return reporter;
}

void ReportEvent(uint32_t severity, std::u16string_view source, std::u16string_view text) {
    ProcessEventReporter().ReportEvent(severity, source, text);
}

void ReportFormattedEvent(uint32_t severity, std::u16string_view source, std::u16string_view format,
                          std::span<const FormatArg> args) {
    std::u16string text;
    try {
        text = FormatV(format, args, kEventTextBuffer);
    } catch (...) {
        // The fallback event is fixed text and needs no formatting, so reporting it cannot fail
        // the same way.
        ReportEvent(2, u"ReportEventFmt", u"Error while reporting event");
        return;
    }
    ReportEvent(severity, source, text);
}

std::u16string EventSourceOf(std::string_view sourceFile, uint32_t line) {
    std::string_view name = sourceFile.substr(sourceFile.find_last_of("\\/") + 1);
    name = name.substr(0, name.find_last_of('.'));
    return WidenAnsi(name) + Format(u"(%u)", line);
}

void ReportFormattedEvent(uint32_t severity, std::string_view sourceFile, uint32_t line,
                          std::string_view format, std::span<const FormatArg> args) {
    std::u16string source;
    std::u16string text;
    try {
        // Building the source is inside the try as well, so a failure there also yields the
        // fallback event.
        source = EventSourceOf(sourceFile, line);
        text = FormatV(WidenAnsi(format), args, kEventTextBuffer);
    } catch (...) {
        ReportEvent(2, u"ReportEventFmt", u"Error while reporting event");
        return;
    }
    ReportEvent(severity, source, text);
}

}  // namespace orbhelm
