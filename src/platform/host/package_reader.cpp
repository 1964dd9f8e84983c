/*
 * Runs the package reader as a child process and talks to it in frames over a socket pair. Open
 * spawns the reader with one end as its standard input and output, keeps the other end, and waits
 * for the status of opening the package; Query writes one SQL frame and waits for its answer. Any
 * failure to send, receive or decode calls Stop(true), which empties socket_, so every later Query
 * returns false at once. Stop reaps the child, killing it when it has not ended by itself.
 */
#include "platform/host/package_reader.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

extern char** environ;

namespace orbhelm::platform::host {

namespace {

// The longest the reader may take for one answer: a damaged package may make the library
// loop.
constexpr int kAnswerMilliseconds = 60000;

constexpr char kReaderName[] = "orbhelm-msi-reader";

// Retries waitpid when a signal interrupts it; with WNOHANG a result of 0 means the child still
// runs, which gives false.
bool WaitFor(pid_t process, int& status, int options) {
    while (true) {
        pid_t ended = waitpid(process, &status, options);
        if (ended == process) {
            return true;
        }
        if (ended == 0 || errno != EINTR) {
            return false;
        }
    }
}

}  // namespace

std::optional<std::filesystem::path> PackageReaderProgram() {
    std::error_code failure;
    // The reader is looked for beside the file /proc/self/exe resolves to, and must be executable
    // there.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failure);
    if (failure) {
        return std::nullopt;
    }
    std::filesystem::path reader = self.parent_path() / kReaderName;
    return access(reader.c_str(), X_OK) == 0 ? std::optional(reader) : std::nullopt;
}

Status PackageReader::Open(const std::string& package, std::string name,
                           std::unique_ptr<PackageReader>& reader) {
    std::optional<std::filesystem::path> program = PackageReaderProgram();
    int ends[2];
    if (!program || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return Status{package_reader::kOpenFailed};
    }
    FileHandle ours(ends[0]);
    FileHandle theirs(ends[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), 0);
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), 1);
    std::string programPath = program->string();
    std::string packagePath = package;
    char* argv[] = {programPath.data(), packagePath.data(), nullptr};
    pid_t process = 0;
    int failure = posix_spawn(&process, programPath.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failure != 0) {
        return Status{package_reader::kOpenFailed};
    }
    // Our copy of the child's end is closed once the child holds it, so when the reader ends,
    // reads here see end of input instead of waiting out the timeout.
    theirs = FileHandle();
    std::unique_ptr<PackageReader> started(
        new PackageReader(process, std::move(ours), std::move(name)));
    std::optional<std::string> frame = started->Answer();
    std::optional<uint32_t> opened =
        frame ? package_reader::DecodeStatus(*frame) : std::optional<uint32_t>();
    if (!opened) {
        started->Stop(true);
        return Status{package_reader::kOpenFailed};
    }
    // A reader that answered but could not open the package is dropped with `started`, whose
    // destructor stops it without a message.
    if (Status{*opened} != error::kSuccess) {
        return Status{package_reader::kOpenFailed};
    }
    reader = std::move(started);
    return error::kSuccess;
}

PackageReader::~PackageReader() { Stop(false); }

bool PackageReader::Query(std::string_view sql, package_reader::QueryAnswer& answer) {
    if (!socket_) {
        return false;
    }
    std::optional<std::string> frame;
    if (package_reader::WriteFrame(socket_.get(), sql)) {
        frame = Answer();
    }
    std::optional<package_reader::QueryAnswer> decoded =
        frame ? package_reader::DecodeAnswer(*frame) : std::nullopt;
    if (!decoded) {
        Stop(true);
        return false;
    }
    answer = std::move(*decoded);
    return true;
}

std::optional<std::string> PackageReader::Answer() {
    return package_reader::ReadFrame(socket_.get(), kAnswerMilliseconds);
}

void PackageReader::Stop(bool failed) {
    if (process_ <= 0) {
        return;
    }
    // Closing the socket first lets a reader waiting for a query see its input end and exit by
    // itself.
    socket_ = FileHandle();
    int status = 0;
    bool endedItself = WaitFor(process_, status, WNOHANG);
    if (!endedItself) {
        kill(process_, SIGKILL);
        WaitFor(process_, status, 0);
    }
    process_ = -1;
    if (!failed) {
        return;
    }
    std::string how = "gave no usable answer";
    // A SIGKILL sent here, as after a timeout, counts as giving no usable answer; a signal the
    // reader had already died of is named by its number.
    if (WIFSIGNALED(status) && (endedItself || WTERMSIG(status) != SIGKILL)) {
        how = "was stopped by signal " + std::to_string(WTERMSIG(status));
    } else if (WIFEXITED(status)) {
        how = "ended with exit code " + std::to_string(WEXITSTATUS(status));
    }
    std::fprintf(stderr, "orbhelm: the package %s cannot be read: the package reader %s\n",
                 name_.c_str(), how.c_str());
}

}  // namespace orbhelm::platform::host
