// The event logs of the agent, configured in the registry: which logs exist, what each takes,
// the record written, rotation, the shared mutex and the cheap first test.
#include "support/event_log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/text.h"
#include "support/test_pc.h"

namespace orbhelm {
namespace {

using platform::RootKey;
using platform::host::DwordValue;
using platform::host::StringValue;

// The default log path as it appears on the test drive, where drive C: is a folder named C. Tests
// that create only the configuration key, with no log subkey, expect their records here.
constexpr char kDefaultLog[] = "C/Program Files/Brenlow/Brenlow Agent/Logs/a.log";

// Each test gets a fresh emulated PC whose drive is a real folder, plus a reporter. Helpers write
// the event-logging registry values and read log files back from the drive.
class EventLogTest : public ::testing::Test {
protected:
    // RecordFormat and NtEventLog check the computer name and program path set here, in hostName,
    // module, process and the NT event string.
    void SetUp() override {
        drive_ = pc_.UseDrive();
        pc_.machine.identity.computerName = u"DESK-17";
        pc_.machine.identity.programPath = u"C:\\Agent\\Orbhelm64.exe";
    }

    // Creates the event-logging key with no log subkeys. The reporter then writes to the default
    // file; WithoutTheConfigurationKeyNothingIsLogged shows that nothing is written when the key
    // is absent.
    void Configure() { pc_.machine.registry.CreateKey(RootKey::LocalMachine, kEventLoggingKey); }

    // Writes a DWORD such as Severity, MaxSize or MaxFiles under the named log's subkey. SetString
    // does the same for FilePath and FileName.
    void SetDword(std::u16string_view log, std::u16string_view name, uint32_t value) {
        pc_.machine.registry.SetValue(RootKey::LocalMachine, Key(log), name, DwordValue(value));
    }
    // Defaults to a plain string type. FilePathHasItsEnvironmentVariablesExpanded passes the
    // expandable type so that %ProgramData% is expanded.
    void SetString(std::u16string_view log, std::u16string_view name, std::u16string_view text,
                   uint32_t type = platform::value_type::kSz) {
        pc_.machine.registry.SetValue(RootKey::LocalMachine, Key(log), name,
                                      StringValue(text, type));
    }
    // Joins the event-logging key and the log name with a backslash, so "logfile" becomes
    // kEventLoggingKey followed by "\logfile".
    static std::u16string Key(std::u16string_view log) {
        return std::u16string(kEventLoggingKey) + u"\\" + std::u16string(log);
    }

    // Relative paths use forward slashes and start with the folder C, matching where the emulated
    // drive keeps C:.
    std::filesystem::path OnDrive(const std::string& relative) const { return drive_ / relative; }
    // Reads in binary so CR LF pairs survive for exact record comparisons. A missing file reads as
    // an empty string.
    std::string Read(const std::string& relative) const {
        std::stringstream text;
        text << std::ifstream(OnDrive(relative), std::ios::binary).rdbuf();
        return text.str();
    }
    // Creates the parent folders first, so a test can place files in a folder the reporter has not
    // made yet.
    void Put(const std::string& relative, const std::string& text) const {
        std::filesystem::create_directories(OnDrive(relative).parent_path());
        std::ofstream(OnDrive(relative), std::ios::binary) << text;
    }

    // The CDATA texts of the records in a log file, in order.
    std::vector<std::string> Texts(const std::string& relative) const {
        std::vector<std::string> texts;
        std::string file = Read(relative);
        // Searching again from at + 1 moves past the current match to the next record.
        for (size_t at = file.find("<![CDATA["); at != std::string::npos;
             at = file.find("<![CDATA[", at + 1)) {
            // 9 is the length of "<![CDATA[", so start is the first text character. The end marker
            // "]]>" followed by CR LF and "</event>" cannot appear inside the text, because a raw
            // "]]>" in the text is written as "]]&gt;".
            size_t start = at + 9;
            texts.push_back(file.substr(start, file.find("]]>\r\n</event>", start) - start));
        }
        return texts;
    }
    // The severities of the records in a log file, in order.
    std::vector<std::string> Severities(const std::string& relative) const {
        std::vector<std::string> severities;
        std::string file = Read(relative);
        for (size_t at = file.find("severity='"); at != std::string::npos;
             at = file.find("severity='", at + 1)) {
            // 10 is the length of "severity='". The value runs to the next quote, so
            // "severity='16'" yields "16".
            severities.push_back(file.substr(at + 10, file.find('\'', at + 10) - at - 10));
        }
        return severities;
    }

    // Members are constructed in declaration order, so the emulated PC exists before reporter_ is
    // built.
    test::TestPc pc_;
    EventReporter reporter_;
    // Set in SetUp from pc_.UseDrive(). It is the root under which OnDrive places every path.
    std::filesystem::path drive_;
};

// With no configuration key, neither a file record nor an NT event is produced.
TEST_F(EventLogTest, WithoutTheConfigurationKeyNothingIsLogged) {
    reporter_.ReportEvent(1, u"Orbhelm", u"text");
    EXPECT_FALSE(std::filesystem::exists(OnDrive(kDefaultLog)));
    EXPECT_TRUE(pc_.machine.outbox.ntEvents().empty());
}

TEST_F(EventLogTest, AKeyWithoutLogsWritesTheDefaultFileLog) {
    Configure();
    SetDword(u"somethingElse", u"Severity", 31);  // neither logfile... nor nteventlog...
    // Each severity is a single bit. Only those inside the default mask reach the default file.
    for (uint32_t severity : {1u, 2u, 4u, 8u, 16u}) {
        reporter_.ReportEvent(severity, u"Orbhelm", u"event");
    }
    // Mask 7: severities 1, 2 and 4.
    EXPECT_EQ(Severities(kDefaultLog), (std::vector<std::string>{"1", "2", "4"}));
}

// Setting ProgramFilesDir to C:\Apps moves the default log under C/Apps on the test drive.
TEST_F(EventLogTest, DefaultFolderFollowsProgramFilesDir) {
    Configure();
    pc_.machine.registry.SetValue(RootKey::LocalMachine,
                                  u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                                  u"ProgramFilesDir", StringValue(u"C:\\Apps"));
    reporter_.ReportEvent(1, u"Orbhelm", u"event");
    EXPECT_EQ(Texts("C/Apps/Brenlow/Brenlow Agent/Logs/a.log"), std::vector<std::string>{"event"});
}

TEST_F(EventLogTest, MaskAndSeverityClamping) {
    struct Case {
        uint32_t mask;
        std::vector<uint32_t> reported;
        std::vector<std::string> written;
    };
    const Case cases[] = {
        {1, {2, 1, 3}, {"1", "3"}},      // mask 1 takes 1 and 3, not 2
        {1, {0}, {"1"}},                 // severity 0 is written as 1
        {16, {40}, {"16"}},              // above 16 is written as 16
        {0x10, {17, 16}, {"16", "16"}},  // 17 shares bit 16
    };
    for (const Case& c : cases) {
        // Clears the log folder and the whole registry, so each case starts from no file and only
        // its own configuration.
        std::filesystem::remove_all(OnDrive("C/Logs"));
        pc_.machine.registry = {};
        // "LogFile1" differs from "logfile" in letter case and has a suffix, yet it is still taken
        // as a file log.
        SetDword(u"LogFile1", u"Severity", c.mask);
        SetString(u"LogFile1", u"FilePath", u"C:\\Logs");
        // Each event as the first of a process: the cheap first test would drop a severity
        // above the mask within a minute of the last reading.
        for (uint32_t severity : c.reported) {
            EventReporter().ReportEvent(severity, u"Orbhelm", u"event");
        }
        // Streams the mask into the failure message to name the failing case.
        EXPECT_EQ(Severities("C/Logs/a.log"), c.written) << "mask " << c.mask;
    }
}

TEST_F(EventLogTest, RecordFormat) {
    SetDword(u"logfile", u"Severity", 7);
    SetString(u"logfile", u"FilePath", u"C:\\Logs");
    pc_.machine.clock.tickCountAtStart = 5000000;
    // The text holds a raw "]]>", an already escaped "]]&gt;", a bare LF and a CR LF. The expected
    // end shows "]]>" becoming "]]&gt;", "]]&" becoming "]]&amp;", and the bare LF gaining a CR.
    reporter_.ReportEvent(2, u"Orbhelm", u"Key ]]> end ]]&gt; x\nline2\r\nline3");
    std::string file = Read("C/Logs/a.log");
    // The prefix is CR LF plus "<event date='", 15 characters. The 15-character date follows, for
    // example "Dec  4 09:05:17", with a space at index 3 and a colon at index 9.
    ASSERT_TRUE(file.starts_with("\r\n<event date='")) << file;
    std::string date = file.substr(15, 15);
    EXPECT_EQ(date[3], ' ');
    EXPECT_EQ(date.substr(9, 1), ":");
    // Skips the 30 characters of prefix and date.
    std::string rest = file.substr(30);
    std::string expectedStart =
        "' severity='2' hostName='DESK-17' source='Orbhelm' module='C:\\Agent\\Orbhelm64.exe' "
        "process='Orbhelm64.exe' pid='";
    EXPECT_TRUE(rest.starts_with(expectedStart)) << rest;
    EXPECT_NE(rest.find("' tickCount='50"), std::string::npos);
    EXPECT_TRUE(
        rest.ends_with("' >\r\n  <![CDATA[Key ]]&gt; end ]]&amp;gt; x\r\nline2\r\nline3]]>"
                       "\r\n</event>"))
        << rest;
    // Mask 7 lacks bit 31, so no memory attributes appear (compare MemoryFiguresWithBit31).
    EXPECT_EQ(rest.find("memUsagePct"), std::string::npos);
}

TEST_F(EventLogTest, ComposedRecordAndText) {
    // The last field is a ready-made memory fragment inserted as given. Its trailing space plus
    // the " >" that closes the tag yields the two spaces before ">" in the expected record.
    EventRecordFacts facts{u"Dec  4 09:05:17",
                           16,
                           u"PC",
                           u"Src(1)",
                           u"C:\\m.exe",
                           u"m.exe",
                           12,
                           34,
                           56,
                           u" memUsagePct='1' workingSetMBs='2' "
                           u"physicalMBs='3' "};
    EXPECT_EQ(ComposeEventRecord(facts, u"a]]&b"),
              u"\r\n<event date='Dec  4 09:05:17' severity='16' hostName='PC' source='Src(1)' "
              u"module='C:\\m.exe' process='m.exe' pid='12' thread='34' tickCount='56' "
              u"memUsagePct='1' workingSetMBs='2' physicalMBs='3'  >\r\n  <![CDATA[a]]&amp;b]]>"
              u"\r\n</event>");
    struct Case {
        std::u16string text;
        std::u16string prepared;
    };
    // Only "]]" directly followed by ">" or "&" is escaped. In "]]]>" only the final pair is
    // escaped, and spaced brackets stay as they are. An LF already preceded by CR is unchanged,
    // and a lone CR is kept.
    const Case cases[] = {
        {u"a\nb", u"a\r\nb"},     {u"a\r\nb", u"a\r\nb"}, {u"\n\n", u"\r\n\r\n"},
        {u"]]>", u"]]&gt;"},      {u"]]]>", u"]]]&gt;"},  {u"]]&", u"]]&amp;"},
        {u"]> ]] >", u"]> ]] >"}, {u"\r\r\n", u"\r\r\n"},
    };
    for (const Case& c : cases) {
        // Labels a failing case with its input text converted to UTF-8.
        EXPECT_EQ(PrepareEventText(c.text), c.prepared) << ToUtf8(c.text);
    }
}

// Bit 31 adds the memory figures, while bit 0 still takes severity 1.
TEST_F(EventLogTest, MemoryFiguresWithBit31) {
    SetDword(u"logfile", u"Severity", 0x80000001);
    SetString(u"logfile", u"FilePath", u"C:\\Logs");
    // Byte counts are reported as whole megabytes: 4096 << 20 bytes becomes physicalMBs 4096 and
    // 21 << 20 becomes workingSetMBs 21, and the percentage 37 passes through.
    pc_.machine.identity.memory = {37, uint64_t{4096} << 20, uint64_t{21} << 20};
    reporter_.ReportEvent(1, u"Orbhelm", u"x");
    EXPECT_NE(Read("C/Logs/a.log")
                  .find("' memUsagePct='37' workingSetMBs='21' physicalMBs='4096'  >\r\n"),
              std::string::npos);
}

TEST_F(EventLogTest, FilePathHasItsEnvironmentVariablesExpanded) {
    // The expected path shows %ProgramData% expanding to C:\ProgramData on this PC. FileName
    // replaces the default a.log.
    SetString(u"logfile", u"FilePath", u"%ProgramData%\\Agent Logs",
              platform::value_type::kExpandSz);
    SetString(u"logfile", u"FileName", u"events.txt");
    reporter_.ReportEvent(1, u"Orbhelm", u"x");
    EXPECT_EQ(Texts("C/ProgramData/Agent Logs/events.txt"), std::vector<std::string>{"x"});
}

// Past its maximum size (at least 10 KB) the log is moved aside before the record is written.
TEST_F(EventLogTest, Rotation) {
    // 11 KB exceeds the 10 KB limit that MaxSize 1 gives, so the first event rotates a.log.
    const std::string big(11 * 1024, 'x');
    struct Case {
        std::string name;
        uint32_t maxFiles;
        std::u16string folder;             // FilePath
        std::vector<std::string> present;  // beside the full a.log, oldest first
        std::vector<std::string> after;    // the folder's .log files afterwards
        std::string rotated;               // where the old a.log went
    };
    const Case cases[] = {
        {"oldest other file deleted", 2, u"C:\\Logs", {"b.log"}, {"a.log", "a1.log"}, "a1.log"},
        {"a1.log taken", 3, u"C:\\Logs", {"a1.log"}, {"a.log", "a1.log", "a2.log"}, "a2.log"},
        // The listing stops at two files (0.log, a.log): a1.log stays and a2.log is used.
        {"a1.log beyond the listing",
         2,
         u"C:\\Logs",
         {"0.log", "a1.log"},
         {"a.log", "a1.log", "a2.log"},
         "a2.log"},
        {"a1.log is the oldest", 2, u"C:\\Logs", {"a1.log"}, {"a.log", "a1.log"}, "a1.log"},
        {"folder with a dot", 2, u"C:\\Logs\\v1.2", {}, {"a.log", "a1.log"}, "a1.log"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(OnDrive("C/Logs"));
        pc_.machine.registry = {};
        SetDword(u"logfile", u"MaxSize", 1);  // counts as 10 KB
        SetDword(u"logfile", u"MaxFiles", c.maxFiles);
        SetString(u"logfile", u"FilePath", c.folder);
        // Drops "C:\" and turns backslashes into slashes, so C:\Logs\v1.2 becomes C/Logs/v1.2/ on
        // the drive.
        std::string folder = ToUtf8(c.folder.substr(3));
        std::replace(folder.begin(), folder.end(), '\\', '/');
        folder = "C/" + folder + "/";
        // Writes the companion files in the listed order, then the oversized a.log.
        for (const std::string& name : c.present) {
            Put(folder + name, "old " + name);
        }
        Put(folder + "a.log", big);
        EventReporter reporter;
        reporter.ReportEvent(1, u"Orbhelm", u"new");

        std::vector<std::string> after;
        // Only .log entries are counted. Sorting makes the comparison independent of directory
        // order.
        for (const auto& entry : std::filesystem::directory_iterator(OnDrive(folder))) {
            if (entry.path().extension() == ".log") {
                after.push_back(entry.path().filename().string());
            }
        }
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, c.after) << c.name;
        // The old contents move whole to the rotated name, and a.log then holds only the new
        // record.
        EXPECT_EQ(Read(folder + c.rotated), big) << c.name;
        EXPECT_EQ(Texts(folder + "a.log"), std::vector<std::string>{"new"}) << c.name;
    }
}

// Over many numbered files the rotation takes the first free number, a name taken in other
// letters counting as taken, and leaves every other file as it was.
TEST_F(EventLogTest, RotationOverManyNumberedFiles) {
    const std::string big(11 * 1024, 'x');
    struct Case {
        std::string name;
        std::vector<std::string> present;  // beside the full a.log
        std::string rotated;               // where the old a.log goes
    };
    // numbered(1, 700, 350) gives a1.log through a700.log without a350.log.
    auto numbered = [](int from, int to, int except = 0) {
        std::vector<std::string> names;
        for (int i = from; i <= to; ++i) {
            if (i != except) {
                names.push_back("a" + std::to_string(i) + ".log");
            }
        }
        return names;
    };
    // a1 and a2 exist only as A1.LOG and a2.Log. They still count as taken, so with a3 to a700
    // present the rotation goes to a701.log.
    std::vector<std::string> otherLetters = numbered(3, 700);
    otherLetters.insert(otherLetters.end(), {"A1.LOG", "a2.Log"});
    const Case cases[] = {
        {"700 taken", numbered(1, 700), "a701.log"},
        {"a gap at 350", numbered(1, 700, 350), "a350.log"},
        {"the first two in other letters", otherLetters, "a701.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(OnDrive("C/Logs"));
        pc_.machine.registry = {};
        // MaxSize 10 is 10 KB, below the 11 KB a.log. MaxFiles 1000 is above the up to 701 files
        // present, so nothing is deleted.
        SetDword(u"logfile", u"MaxSize", 10);
        SetDword(u"logfile", u"MaxFiles", 1000);
        SetString(u"logfile", u"FilePath", u"C:\\Logs");
        for (const std::string& name : c.present) {
            Put("C/Logs/" + name, "old " + name);
        }
        Put("C/Logs/a.log", big);
        EventReporter reporter;
        reporter.ReportEvent(1, u"Orbhelm", u"new");

        EXPECT_EQ(Read("C/Logs/" + c.rotated), big);
        EXPECT_EQ(Texts("C/Logs/a.log"), std::vector<std::string>{"new"});
        // Every file other than a.log and the rotated one must keep its content, and the total is
        // the present files plus those two.
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(OnDrive("C/Logs"))) {
            std::string name = entry.path().filename().string();
            if (name != "a.log" && name != c.rotated) {
                EXPECT_EQ(Read("C/Logs/" + name), "old " + name);
            }
            ++files;
        }
        EXPECT_EQ(files, c.present.size() + 2);
    }
}

TEST_F(EventLogTest, RotationDeletesTheOldestAndNumbersAFileWithoutExtension) {
    SetDword(u"logfile", u"MaxSize", 10);
    SetDword(u"logfile", u"MaxFiles", 2);
    SetString(u"logfile", u"FilePath", u"C:\\Logs");
    SetString(u"logfile", u"FileName", u"events");
    // One byte past 10 KB is just enough to pass the limit.
    const std::string big(10 * 1024 + 1, 'x');
    Put("C/Logs/events", big);
    Put("C/Logs/z.log", "old");
    Put("C/Logs/y.log", "older");
    // Setting y.log an hour back makes it the oldest. With MaxFiles 2 it is deleted and z.log
    // stays.
    auto anHourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    std::filesystem::last_write_time(OnDrive("C/Logs/y.log"), anHourAgo);
    reporter_.ReportEvent(1, u"Orbhelm", u"new");
    EXPECT_FALSE(std::filesystem::exists(OnDrive("C/Logs/y.log")));
    EXPECT_TRUE(std::filesystem::exists(OnDrive("C/Logs/z.log")));
    // A file name without an extension gets its number at the end, so events becomes events1.
    EXPECT_EQ(Read("C/Logs/events1"), big);
    EXPECT_EQ(Texts("C/Logs/events"), std::vector<std::string>{"new"});
}

TEST_F(EventLogTest, AnOldestFileThatCannotBeDeletedDropsTheEvent) {
    SetDword(u"logfile", u"MaxSize", 10);
    SetDword(u"logfile", u"MaxFiles", 2);
    SetString(u"logfile", u"FilePath", u"C:\\Logs");
    const std::string big(10 * 1024 + 1, 'x');
    Put("C/Logs/a.log", big);
    // The oldest entry is a folder named b.log, dated an hour back. It cannot be deleted, so the
    // event is dropped and a.log keeps its old contents without rotation.
    std::filesystem::create_directories(OnDrive("C/Logs/b.log"));  // a folder: not deleted
    std::filesystem::last_write_time(
        OnDrive("C/Logs/b.log"),
        std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    reporter_.ReportEvent(1, u"Orbhelm", u"new");
    EXPECT_EQ(Read("C/Logs/a.log"), big);
    EXPECT_TRUE(std::filesystem::is_directory(OnDrive("C/Logs/b.log")));
}

TEST_F(EventLogTest, NtEventLog) {
    // A log named NTEventLog, in any letter case, sends events to the NT event log instead of a
    // file.
    SetDword(u"NTEventLog", u"Severity", 31);
    for (uint32_t severity : {1u, 2u, 4u, 8u, 16u}) {
        reporter_.ReportEvent(severity, u"Orbhelm", u"text");
    }
    const auto& events = pc_.machine.outbox.ntEvents();
    ASSERT_EQ(events.size(), 5u);
    // The expected type for each reported severity 1, 2, 4, 8 and 16, in order. Severities 4 and 8
    // share a type, as do 1 and 16.
    const uint16_t types[] = {1, 2, 4, 4, 1};
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].source, u"Carrowen");
        EXPECT_EQ(events[i].type, types[i]) << i;
        EXPECT_EQ(events[i].category, 0);
        EXPECT_EQ(events[i].eventId, 0x4CE20006u);
        // The single string joins the process name, module path and source with slashes, then adds
        // a colon and the text.
        EXPECT_EQ(events[i].strings, std::vector<std::u16string>{
                                         u"Orbhelm64.exe/C:\\Agent\\Orbhelm64.exe/Orbhelm:text"});
    }
    EXPECT_FALSE(std::filesystem::exists(OnDrive(kDefaultLog)));  // a log was configured
}

TEST_F(EventLogTest, TheMutexHasAnAccessListAndAHeldOneDropsTheEvent) {
    Configure();
    reporter_.ReportEvent(1, u"Orbhelm", u"first");
    const auto& mutexes = pc_.machine.namedObjects.mutexes;
    ASSERT_EQ(mutexes.count(u"CELOGMUTEX"), 1u);
    EXPECT_EQ(mutexes.at(u"CELOGMUTEX").sddl,
              u"D:(A;;0x1F0001;;;SY)(A;;0x1F0001;;;BA)(A;;0x100001;;;WD)");
    EXPECT_EQ(mutexes.at(u"CELOGMUTEX").ownedByProgram, 0u);  // released

    // With the shared mutex held elsewhere, the second event is dropped rather than waited for, so
    // only "first" is written.
    pc_.machine.namedObjects.mutexes[u"CELOGMUTEX"].heldByAnotherProgram = true;
    reporter_.ReportEvent(1, u"Orbhelm", u"second");
    EXPECT_EQ(Texts(kDefaultLog), std::vector<std::string>{"first"});
}

// The configuration is read again for every event that passes the first test; an event above
// every mask of the last reading is dropped without reading it for 60 seconds.
TEST_F(EventLogTest, CheapTestForSixtySeconds) {
    SetDword(u"logfile", u"Severity", 1);
    SetString(u"logfile", u"FilePath", u"C:\\Logs");
    // The configuration is read at tick 1000 with mask 1.
    pc_.machine.clock.tickCountAtStart = 1000;
    reporter_.ReportEvent(1, u"Orbhelm", u"one");
    SetDword(u"logfile", u"Severity", 31);
    // Severity 2 is above the last mask of 1, and less than 60 seconds have passed, so it is
    // filtered without reading the registry.
    EXPECT_TRUE(reporter_.Filtered(2));
    reporter_.ReportEvent(2, u"Orbhelm", u"two");  // not read: the mask was 1
    // 61000 ms after the last reading, past the 60-second window, the configuration is read again
    // and picks up mask 31.
    pc_.machine.clock.tickCountAtStart = 1000 + 60000 + 1000;
    EXPECT_FALSE(reporter_.Filtered(2));
    reporter_.ReportEvent(2, u"Orbhelm", u"three");
    EXPECT_EQ(Texts("C/Logs/a.log"), (std::vector<std::string>{"one", "three"}));
    EXPECT_FALSE(reporter_.Filtered(31));  // the new mask takes everything up to 31
}

TEST_F(EventLogTest, FormattedForms) {
    Configure();
    // The process-wide reporter: a tick count past any reload tick it may hold.
    pc_.machine.clock.tickCountAtStart = 0xFFFF0000;
    // The narrow form with a path and a line gives the source CEBasicCrypto(57), keeping the file
    // name without folder or extension. %x prints the code without 0x.
    ReportEventFmt(2, "C:\\src\\task\\CEBasicCrypto.cpp", 57, "FAILED_LAST %x", 0x80090016u);
    ReportEventFmt(1, u"Orbhelm", u"%s: %d", u"count", 3);
    // A 5000-character text is cut to 4095 characters.
    ReportEventFmt(1, u"Orbhelm", u"%s", std::u16string(5000, u'y'));
    std::vector<std::string> texts = Texts(kDefaultLog);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "FAILED_LAST 80090016");
    EXPECT_EQ(texts[1], "count: 3");
    EXPECT_EQ(texts[2], std::string(4095, 'y'));
    EXPECT_NE(Read(kDefaultLog).find("source='CEBasicCrypto(57)'"), std::string::npos);
    // Only the last extension is removed, and a dot in a folder name is ignored.
    EXPECT_EQ(EventSourceOf("/a.b/file", 3), u"file(3)");
    EXPECT_EQ(EventSourceOf("x.tar.gz", 10), u"x.tar(10)");
}

TEST_F(EventLogTest, UnusableFoldersWriteNothing) {
    // A folder off C: cannot be made; a path that does not fit 260 characters names none.
    SetString(u"logfile1", u"FilePath", u"D:\\Logs");
    SetString(u"logfile2", u"FilePath", u"C:\\" + std::u16string(260, u'p'));
    SetString(u"logfile3", u"FilePath", u"C:\\Good");
    reporter_.ReportEvent(1, u"Orbhelm", u"x");
    EXPECT_EQ(Texts("C/Good/a.log"), std::vector<std::string>{"x"});
    std::error_code error;
    // The error_code overload keeps an over-long name from throwing, so the check simply reports
    // that nothing exists.
    EXPECT_FALSE(std::filesystem::exists(OnDrive("C/" + std::string(260, 'p')), error));
}

}  // namespace
}  // namespace orbhelm
