// The program as the agent runs it: command lines, exit codes and traces on machine folders.
#include <gtest/gtest.h>

#include "common/text.h"
#include "e2e/program_run.h"

namespace orbhelm::test {
namespace {

// The program path, quoted as the agent quotes it; most cases below append a blank and their
// switches to it.
const std::string kProgram =
    "\"C:\\Program Files\\Brenlow\\Brenlow Agent\\Plugins\\OOB\\Orbhelm64.exe\"";

TEST(ProgramEndToEnd, CommandLines) {
    struct Case {
        std::string line;  // the whole Windows command line
        int32_t exitCode;
        bool syntaxError;
    };
    // These cases show what the parser accepts. Switches ignore case, start with '/' or '-', and
    // take '=' or ':'. A blank may come before '=' but not after it. /MODE must be present. An
    // unquoted /FILE path is refused wherever /MODE stands.
    const Case cases[] = {
        {kProgram + " /MODE=MGMTUPGRADE", 0, false},
        {kProgram + " /mode=mgmtupgrade", 0, false},
        {kProgram + " -MODE:MgmtUpgrade", 0, false},
        {kProgram + " /mode =MGMTUPGRADE", 0, false},
        {kProgram + " /MODE=MGMTUPGRADE /OUT", 0, false},
        {kProgram + " /MODE=MGMTUPGRADE -HOLDQUEUE", 0, false},
        {kProgram + " /MODE=MGMTUPGRADE /FILE=\"C:\\Task Files\\t.xml\"", 0, false},
        {kProgram + " /MODE=MGMTUPGRADE /FILE=C:\\t.xml", 1, true},
        {kProgram + " /FILE=C:\\t.xml /MODE=MGMTUPGRADE", 1, true},
        {kProgram + " /MODE= MGMTUPGRADE", 1, true},
        {kProgram + " MODE=MGMTUPGRADE", 1, true},
        {kProgram + " /MODE=UNKNOWN", 1, true},
        {kProgram + " /FILE=\"C:\\t.xml\"", 1, true},
        // TASK runs the document whatever becomes of it: the result document tells.
        {kProgram + " /MODE=task /FILE=\"C:\\t.xml\" /OUT=\"C:\\r.xml\"", 0, false},
        // An unquoted program path with '-' yields a stray switch that is ignored...
        {"C:\\Orb-helm\\Orbhelm64.exe /MODE=MGMTUPGRADE", 0, false},
        // ...unless it holds a blank, which makes the whole line a syntax error.
        {"C:\\Orb-helm x\\Orbhelm64.exe /MODE=MGMTUPGRADE", 1, true},
        // Cut to the tokenizer's 4,095 characters the line would run DISCOVERY: it is not
        // understood instead.
        {"\"C:\\x.exe\" /PAD=" + std::string(4063, 'a') + " /MODE=DISCOVERYXYZ", 1, true},
    };
    // All cases share one machine copy, so each run starts from what the runs before it left.
    MachineCopy machine("no-management-hardware");
    for (const Case& c : cases) {
        ProgramRun run = RunCommandLine(machine, c.line);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.line;
        // In every case here, a traced syntax error goes with exit code 1, and only with it.
        EXPECT_EQ(run.Traced(u"Syntax error in command line"), c.syntaxError) << c.line;
        // The last trace line always names the exit code and, unlike the other trace lines, ends
        // without a newline.
        EXPECT_EQ(run.trace.back(),
                  u"Leave the Orbhelm with " + FromUtf8(std::to_string(c.exitCode)))
            << c.line;
    }
}

TEST(ProgramEndToEnd, TracesOfARun) {
    MachineCopy machine("no-management-hardware");
    ProgramRun run =
        RunCommandLine(machine, kProgram + " /MODE=MGMTUPGRADE /FILE=\"C:\\Task Files\\t.xml\"");
    EXPECT_EQ(run.exitCode, 0);
    // The privileges line is traced twice. The started-with line shows the command line without
    // the program path, and the quotes of the file name are gone once it is read.
    EXPECT_EQ(run.trace, (std::vector<std::u16string>{
                             u"AdjustTokenPrivileges - succeeded\n",
                             u"AdjustTokenPrivileges - succeeded\n",
                             u"Orbhelm is started with command line = /MODE=MGMTUPGRADE "
                             u"/FILE=\"C:\\Task Files\\t.xml\"\n",
                             u"Command line file name: C:\\Task Files\\t.xml\n",
                             u"Leave the Orbhelm with 0",
                         }));
}

// Host arguments reach the program quoted as Windows quotes them: an argument with a blank
// becomes one quoted word, which the switch syntax does not accept.
TEST(ProgramEndToEnd, HostArgumentsAreQuotedForWindows) {
    MachineCopy machine("no-management-hardware");
    // RunProgram takes separate host arguments rather than a whole command line, and joins them
    // the way Windows quotes arguments.
    ProgramRun run = RunProgram(machine, {"/MODE=MGMTUPGRADE", "/OUT=C:\\r"});
    EXPECT_EQ(run.exitCode, 1);  // the colon of the unquoted path
    // The blank makes the whole argument one quoted word, so the quote comes before the slash and
    // the switch is not recognised.
    run = RunProgram(machine, {"/MODE=MGMTUPGRADE", "/FILE=C:\\Task Files\\t.xml"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(
        run.Traced(u"Orbhelm is started with command line = /MODE=MGMTUPGRADE "
                   u"\"/FILE=C:\\Task Files\\t.xml\"\n"));
}

TEST(ProgramEndToEnd, EmptyArgumentTextEndsAtOnce) {
    MachineCopy machine("no-management-hardware");
    // With no arguments the run ends with 1 before any parsing, and this newline-ended line
    // replaces the usual leave line.
    ProgramRun run = RunProgram(machine, {});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.trace.back(), u"Command line is empty, nothing to do\n");
}

TEST(ProgramEndToEnd, ValuesLongerThanTheirBuffersAreSyntaxErrors) {
    MachineCopy machine("no-management-hardware");
    auto exitCodeWith = [&](const std::string& arguments) {
        return RunCommandLine(machine, kProgram + " " + arguments).exitCode;
    };
    // 3 + 517 gives 520 characters, the longest path /FILE accepts. One character more fails for
    // /FILE and /OUT alike.
    std::string path520 = "C:\\" + std::string(517, 'p');
    EXPECT_EQ(exitCodeWith("/MODE=MGMTUPGRADE /FILE=\"" + path520 + "\""), 0);
    EXPECT_EQ(exitCodeWith("/MODE=MGMTUPGRADE /FILE=\"" + path520 + "x\""), 1);
    EXPECT_EQ(exitCodeWith("/MODE=MGMTUPGRADE /OUT=\"" + path520 + "x\""), 1);
    EXPECT_EQ(exitCodeWith("/MODE=" + std::string(64, 'M')), 1);
}

TEST(ProgramEndToEnd, SwitchesBeyondThe64thAreIgnored) {
    MachineCopy machine("no-management-hardware");
    std::string filler;
    // Switches /S0 to /S62 make 63, so /MODE is the 64th and still read. Adding /S63 makes /MODE
    // the 65th: it is dropped, no mode is left, and the run exits with 1.
    for (int i = 0; i < 63; ++i) {
        filler += " /S" + std::to_string(i);
    }
    EXPECT_EQ(RunCommandLine(machine, kProgram + filler + " /MODE=MGMTUPGRADE").exitCode, 0);
    EXPECT_EQ(RunCommandLine(machine, kProgram + filler + " /S63 /MODE=MGMTUPGRADE").exitCode, 1);
}

TEST(ProgramEndToEnd, Wow64HandsTheRunToThe64BitBuild) {
    // On this sample the run hands over to the 64-bit build and exits with 3. It traces one line,
    // and run.commands records the started process.
    MachineCopy machine("wow64-handover");
    ProgramRun run = RunProgram(machine, {"/MODE=DISCOVERY", "-holdqueue"});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.trace, std::vector<std::u16string>{u"Launching 64-bit Orbhelm\n"});
    ASSERT_EQ(run.commands.size(), 1u);
    EXPECT_EQ(run.commands[0]["application"],
              "C:\\Program Files (x86)\\Brenlow\\Brenlow Agent\\Orbhelm64.exe");
    // The host arguments follow the quoted application path unchanged.
    EXPECT_EQ(run.commands[0]["commandLine"],
              "\"C:\\Program Files (x86)\\Brenlow\\Brenlow Agent\\Orbhelm64.exe\" "
              "/MODE=DISCOVERY -holdqueue");
}

TEST(ProgramEndToEnd, Wow64HandOverFailures) {
    MachineCopy machine("wow64-handover");
    // With programs.json emptied the start fails with error 2, which is traced and becomes the
    // exit code.
    machine.Write("programs.json", "[]");
    ProgramRun run = RunProgram(machine, {"/MODE=DISCOVERY"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.trace.back(), u"Error on launching 64-bit Orbhelm: 2\n");

    // An argument text that no command line can hold is refused, never cut.
    run = RunProgram(machine, {"/FILE=" + std::string(32700, 'f')});
    EXPECT_EQ(run.exitCode, 206);
    EXPECT_EQ(run.trace.back(), u"Error on launching 64-bit Orbhelm: 206\n");
    EXPECT_TRUE(run.commands.empty());
}

TEST(ProgramEndToEnd, MachineFolderFaultsAndTheEmptyPc) {
    MachineCopy machine;
    // "wow64" written as a number makes the machine folder fail to load. The process then ends
    // with status 125, and standard error names the bad field.
    machine.Write("machine.json", R"({"format": 1, "wow64": 1})");
    ProgramRun run = RunProgram(machine, {"/MODE=MGMTUPGRADE"});
    EXPECT_EQ(run.processStatus, 125);
    EXPECT_NE(run.standardError.find("machine.json: \"wow64\": expected true or false"),
              std::string::npos)
        << run.standardError;

    // On an empty PC even an unknown mode ends with process status 1, and standard error says
    // where the run took place.
    run = RunOnEmptyPc(machine, {"/MODE=UNKNOWN"});
    EXPECT_EQ(run.processStatus, 1);
    EXPECT_NE(run.standardError.find("running on an empty PC"), std::string::npos);
}

}  // namespace
}  // namespace orbhelm::test
