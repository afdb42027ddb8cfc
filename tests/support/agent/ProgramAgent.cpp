/*
 * Client side of the test agent: it finds an agent's UNIX socket in the shared folder by its name
 * "<program>-<pid>.sock", connects, and sends a "hello" request before handing back a
 * ProgramAgent. Each request goes out as one JSON line carrying a rising id. Request sends it
 * under a deadline, then splits the incoming bytes in buffer_ at newlines and skips answers whose
 * id differs. The typed queries wrap Request and fill structs from JSON fields, with defaults for
 * missing keys. Script and Act both run through RunScript and differ only in whether a run is
 * repeated after its document went away.
 */
#include "tests/support/agent/ProgramAgent.h"

#include "tests/support/PageScriptErrors.h"

#include <link.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace testing_support {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// The path Connect and WaitForProgram look for; folder "/tmp/a", program "Quira" and pid 42 give
// "/tmp/a/Quira-42.sock".
std::string SocketPath(const std::string& folder, const std::string& program, pid_t pid) {
    return folder + "/" + program + "-" + std::to_string(pid) + ".sock";
}

bool Alive(pid_t pid) {
    // Signal 0 only probes whether the process exists; EPERM means it exists but cannot be
    // signalled, so it still counts as alive. The pid > 0 test matters because kill with 0 or a
    // negative pid addresses process groups.
    return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

int ConnectTo(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path and its closing NUL, so a path that fills it exactly is refused
    // rather than cut short.
    if (path.size() >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The sanitizer runtime loaded into this process: it has to come first in a
// sanitized program's preload list, before the agent.
std::string SanitizerRuntime() {
    std::string found;
    // The callback returns 0 to keep the walk going, so when several objects match, the last one
    // visited wins.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            const std::string file = std::filesystem::path(name).filename().string();
            for (const char* runtime : {"libasan.so", "libtsan.so"})
                if (file.rfind(runtime, 0) == 0) *static_cast<std::string*>(data) = name;
            return 0;
        },
        &found);
    return found;
}

AgentRect ToRect(const json& r) {
    // Missing fields read as 0, which makes the rect Empty().
    return {r.value("x", 0), r.value("y", 0), r.value("width", 0), r.value("height", 0)};
}

}  // namespace

std::string ProgramAgent::LibraryPath() {
    return QUIRA_TEST_AGENT_LIBRARY;
}

std::vector<std::string> ProgramAgent::Environment(const std::string& folder,
                                                   const std::vector<std::string>& programs) {
    std::string names;
    // For {"Quira", "QuiraReader"} this gives "Quira:QuiraReader".
    for (const std::string& p : programs) names += (names.empty() ? "" : ":") + p;
    const std::string runtime = SanitizerRuntime();
    // The runtime, when there is one, comes before the agent library, joined with ':'; with no
    // runtime only the library is preloaded.
    const std::string preload = (runtime.empty() ? "" : runtime + ":") + LibraryPath();
    return {"QUIRA_TEST_AGENT_DIR=" + folder, "QUIRA_TEST_AGENT_PROGRAMS=" + names,
            "QUIRA_TEST_AGENT_PRELOAD=", "LD_PRELOAD=" + preload};
}

ProgramAgent ProgramAgent::Connect(const std::string& folder, pid_t pid, int timeoutMs) {
    std::string program;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The socket's name gives the program's file name.
        std::error_code error;
        // The folder is scanned because only the pid part of the socket name is known in advance.
        // An unreadable folder leaves the loop empty, and the pass goes on to the liveness and
        // time checks.
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            const std::string name = entry.path().filename().string();
            const std::string suffix = "-" + std::to_string(pid) + ".sock";
            // Requiring the name to be longer than the suffix keeps a name that is only
            // "-<pid>.sock" from matching with an empty program.
            if (name.size() > suffix.size() && name.ends_with(suffix)) {
                program = name.substr(0, name.size() - suffix.size());
                const int fd = ConnectTo(entry.path().string());
                // A refused connect, for example a socket file not yet listening, leads to another
                // scan 20 ms later.
                if (fd >= 0) {
                    ProgramAgent agent(fd, pid, program);
                    // The greeting gets its own time-out, max(1000, timeoutMs / 2), rather than
                    // what is left of the wait. The default 30000 gives 15000, and 1500 gives
                    // 1000.
                    agent.Request({{"op", "hello"}}, std::max(1000, timeoutMs / 2));
                    return agent;
                }
            }
        }
        // Liveness is checked after each scan, so a process that ended is reported at once instead
        // of after the full time-out.
        if (!Alive(pid))
            throw AgentError("process " + std::to_string(pid) + " ended before its agent served");
        if (Clock::now() > end)
            throw AgentError("the agent of process " + std::to_string(pid) +
                             " did not serve within " + std::to_string(timeoutMs) + " ms");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::vector<pid_t> ProgramAgent::Serving(const std::string& folder, const std::string& program) {
    std::vector<pid_t> pids;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        const std::string prefix = program + "-";
        // The prefix includes the '-', so for program "Quira" a name like "QuiraReader-7.sock"
        // does not match.
        if (name.rfind(prefix, 0) != 0 || !name.ends_with(".sock")) continue;
        // The 5 is the length of ".sock"; "Quira-42.sock" with prefix "Quira-" leaves "42".
        const std::string number = name.substr(prefix.size(), name.size() - prefix.size() - 5);
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(number));
        // Sockets left behind by processes that have ended are filtered out here.
        if (Alive(pid)) pids.push_back(pid);
    }
    return pids;
}

int ProgramAgent::ExitStatus(const std::string& folder, const std::string& program, pid_t pid) {
    std::ifstream file(folder + "/" + program + "-" + std::to_string(pid) + ".status");
    int code = -1;
    // A missing file or content that is not a number both give -1.
    if (!(file >> code)) return -1;
    return code;
}

ProgramAgent ProgramAgent::WaitForProgram(const std::string& folder, const std::string& program,
                                          int timeoutMs, const std::vector<pid_t>& exclude) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::vector<pid_t> pids = Serving(folder, program);
        std::erase_if(pids, [&](pid_t p) {
            return std::find(exclude.begin(), exclude.end(), p) != exclude.end();
        });
        // Sorted in descending order, so the highest pid is tried first.
        std::sort(pids.rbegin(), pids.rend());
        for (const pid_t pid : pids) {
            const int fd = ConnectTo(SocketPath(folder, program, pid));
            // A socket that refuses the connection is skipped in favour of the next pid.
            if (fd < 0) continue;
            ProgramAgent agent(fd, pid, program);
            agent.Request({{"op", "hello"}}, std::max(1000, timeoutMs / 2));
            return agent;
        }
        if (Clock::now() > end)
            throw AgentError("no agent of " + program + " served within " +
                             std::to_string(timeoutMs) + " ms");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

ProgramAgent::ProgramAgent(int fd, pid_t pid, std::string program)
    : fd_(fd), pid_(pid), program_(std::move(program)) {}

// The source is left with fd_ -1, so its destructor closes nothing and only one object ever owns
// the socket.
ProgramAgent::ProgramAgent(ProgramAgent&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      pid_(other.pid_),
      program_(std::move(other.program_)),
      nextId_(other.nextId_),
      buffer_(std::move(other.buffer_)) {}

ProgramAgent& ProgramAgent::operator=(ProgramAgent&& other) noexcept {
    if (this != &other) {
        // This object's own socket is closed before it takes the other's, so it does not leak.
        if (fd_ >= 0) close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        pid_ = other.pid_;
        program_ = std::move(other.program_);
        nextId_ = other.nextId_;
        buffer_ = std::move(other.buffer_);
    }
    return *this;
}

ProgramAgent::~ProgramAgent() {
    if (fd_ >= 0) close(fd_);
}

std::string ProgramAgent::Describe() const {
    return "the agent of " + program_ + " (process " + std::to_string(pid_) + ")";
}

json ProgramAgent::Request(json request, int timeoutMs) {
    const std::string op = request.value("op", "");
    if (fd_ < 0) throw AgentError(Describe() + " is not connected");
    // The id is used up even when sending fails, so ids are never reused on one connection.
    const long id = nextId_++;
    request["id"] = id;
    const std::string line = request.dump() + "\n";
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const auto left = [&] {
        // Clamped at 0, so once the deadline has passed, poll returns at once instead of blocking.
        return static_cast<int>(std::max<long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count()));
    };
    const auto lost = [&](const std::string& why) {
        // A lost connection is closed and fd_ set to -1, so every later Request on this agent
        // throws "is not connected" without touching the socket.
        close(fd_);
        fd_ = -1;
        return AgentError(Describe() + " " + why + " (request \"" + op + "\")");
    };
    // A partial send resumes from the byte offset sent until the whole line has gone out.
    // MSG_NOSIGNAL makes a peer that has closed yield an error instead of a SIGPIPE that would end
    // the test process.
    for (size_t sent = 0; sent < line.size();) {
        pollfd out{fd_, POLLOUT, 0};
        if (poll(&out, 1, left()) <= 0) throw lost("took no request within the time-out");
        const ssize_t n = send(fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw lost("is gone");
        sent += static_cast<size_t>(n);
    }
    for (;;) {
        // Answers to earlier requests that timed out are passed over.
        for (size_t nl; (nl = buffer_.find('\n')) != std::string::npos;) {
            const std::string answerLine = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            json answer;
            try {
                answer = json::parse(answerLine);
            } catch (const std::exception& e) {
                throw lost(std::string("sent an unreadable answer: ") + e.what());
            }
            // Ids are compared as JSON values, so an answer without an id reads as null and is
            // skipped as well.
            if (answer.value("id", json()) != json(id)) continue;
            // A missing "ok" counts as failure. Such an error keeps the socket open, since the
            // connection itself is still sound.
            if (!answer.value("ok", false)) {
                const std::string why = Describe() + " failed \"" + op +
                                        "\": " + answer.value("error", std::string("no reason"));
                if (answer.value("gone", false)) throw AgentDocumentGone(why);
                throw AgentError(why);
            }
            return answer;
        }
        // Lines already in the buffer are handled before the deadline is checked, so an answer
        // that arrived in time is still returned.
        const int wait = left();
        if (wait <= 0)
            throw lost("did not answer within " + std::to_string(timeoutMs) +
                       " ms; its main loop may be blocked");
        pollfd in{fd_, POLLIN, 0};
        const int ready = poll(&in, 1, wait);
        if (ready < 0 && errno == EINTR) continue;
        // A poll time-out loops back, and the next pass throws through the left() check.
        if (ready <= 0) continue;
        char chunk[65536];
        const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        // A recv of 0 is an orderly close by the agent.
        if (n <= 0) throw lost("closed the connection; the program may have ended");
        buffer_.append(chunk, static_cast<size_t>(n));
    }
}

std::vector<AgentWindow> ProgramAgent::Windows() {
    std::vector<AgentWindow> windows;
    const json answer = Request({{"op", "windows"}});
    for (const json& w : answer["windows"]) {
        windows.push_back({w.value("id", ""), w.value("title", ""), w.value("kind", ""),
                           ToRect(w["rect"]), w.value("visible", false), w.value("mapped", false),
                           w.value("iconified", false), w.value("modal", false),
                           w.value("active", false), w.value("xid", 0ul), w.value("painted", 0ll)});
    }
    return windows;
}

std::vector<AgentWidget> ProgramAgent::Widgets(const std::string& type) {
    std::vector<AgentWidget> widgets;
    const json answer = Request({{"op", "widgets"}, {"type", type}});
    for (const json& w : answer["widgets"]) {
        widgets.push_back({w.value("id", ""), w.value("window", ""), w.value("type", ""),
                           w.value("name", ""), w.value("text", ""), ToRect(w["rect"]),
                           w.value("visible", false), w.value("mapped", false),
                           w.value("sensitive", false), w.value("active", false),
                           w.value("fraction", 0.0)});
    }
    return widgets;
}

std::vector<AgentText> ProgramAgent::Texts() {
    std::vector<AgentText> texts;
    const json answer = Request({{"op", "texts"}});
    for (const json& t : answer["texts"])
        texts.push_back({t.value("window", ""), t.value("text", ""), ToRect(t["rect"])});
    return texts;
}

std::vector<AgentView> ProgramAgent::Views() {
    std::vector<AgentView> views;
    const json answer = Request({{"op", "views"}});
    for (const json& v : answer["views"]) {
        views.push_back({v.value("id", ""), v.value("window", ""), v.value("uri", ""),
                         v.value("title", ""), ToRect(v["rect"]), v.value("loading", false),
                         v.value("visible", false), v.value("progress", 0.0)});
    }
    return views;
}

std::string ProgramAgent::RunScript(const std::string& view, const std::string& body,
                                    Clock::time_point end) {
    // Each run has the time left, and at least a moment.
    const int left = std::max<int>(
        kScriptRunFloorMs,
        std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
    // The agent gives up a little before the client, so that a script that
    // never settles reads as such rather than as a lost agent.
    const json answer = Request(
        {{"op", "script"}, {"view", view}, {"body", body}, {"timeout", std::max(100, left - 1000)}},
        left);
    // A missing result reads as the JSON text "null".
    return answer.value("result", "null");
}

std::string ProgramAgent::Script(const std::string& view, const std::string& body, int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string last;
    // Only AgentDocumentGone leads to another run; any other AgentError leaves at once. All runs
    // count against the one deadline set above.
    for (int run = 1; run <= kScriptRunsOnNewDocuments; ++run) {
        try {
            return RunScript(view, body, end);
        } catch (const AgentDocumentGone& gone) {
            last = gone.what();
            // Once the deadline has passed, no further run is tried, even if the bound allows one.
            if (Clock::now() >= end) break;
            // The new document is on its way; give it a moment to commit.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    throw AgentError(Describe() +
                     " could not run a script: its document went away under it each time it ran "
                     "(the page kept loading anew); the last time: " +
                     last);
}

std::string ProgramAgent::Act(const std::string& view, const std::string& body, ActionEffect effect,
                              int timeoutMs) {
    try {
        return RunScript(view, body, Clock::now() + std::chrono::milliseconds(timeoutMs));
    } catch (const AgentDocumentGone& gone) {
        // For a page-opening action, the document going away is the expected outcome, so it
        // answers "null" like a script with no result.
        if (effect == ActionEffect::OpensPage) return "null";
        throw AgentDocumentGone(std::string(gone.what()) +
                                "; the action may or may not have run before its document went "
                                "away");
    }
}

void ProgramAgent::Shoot(const std::string& window, const std::string& pngPath) {
    std::error_code error;
    // A folder that cannot be created is not reported here; the agent writes the file, and its
    // failure comes back through Request.
    std::filesystem::create_directories(std::filesystem::path(pngPath).parent_path(), error);
    Request({{"op", "shoot"}, {"window", window}, {"path", pngPath}});
}

void ProgramAgent::Settle() {
    // The answer carries nothing of use; the round trip itself is the proof.
    Request({{"op", "settle"}});
}

AgentPointer ProgramAgent::Pointer() {
    const json answer = Request({{"op", "pointer"}});
    return {answer.value("window", ""), answer.value("cursor", false)};
}

const AgentText* FindText(const std::vector<AgentText>& texts, std::string_view part) {
    // The first match in vector order wins, and an empty part matches the first item. The pointer
    // refers into the vector, so it is valid only while that vector is unchanged.
    for (const AgentText& t : texts)
        if (t.text.find(part) != std::string::npos) return &t;
    return nullptr;
}

const AgentWidget* FindWidget(const std::vector<AgentWidget>& widgets, std::string_view text) {
    // Works the same way as FindText, matching on the widget's text.
    for (const AgentWidget& w : widgets)
        if (w.text.find(text) != std::string::npos) return &w;
    return nullptr;
}

const AgentWindow* FindWindow(const std::vector<AgentWindow>& windows, std::string_view title) {
    // Works the same way, matching on part of the window title.
    for (const AgentWindow& w : windows)
        if (w.title.find(title) != std::string::npos) return &w;
    return nullptr;
}

}  // namespace testing_support
