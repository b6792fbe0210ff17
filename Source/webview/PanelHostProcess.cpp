#include "PanelHostProcess.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace orbel
{
namespace
{
    constexpr int exitLoaderFailed = 127; // the dynamic loader's status for missing libraries
    constexpr int exitNoDisplay = 3;

    /** Collects ended hosts on a thread of its own, so that closing an editor never waits for
        its host to go. Hosts still running when the plug-in is unloaded are killed then. */
    class Reaper
    {
    public:
        static Reaper& instance()
        {
            static Reaper reaper;
            return reaper;
        }

        void collect (pid_t pid)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            pending.push_back (pid);

            if (! thread.joinable())
                thread = std::thread ([this] { run(); });

            wake.notify_one();
        }

        ~Reaper()
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                stopping = true;

                for (const auto pid : pending)
                    kill (pid, SIGKILL);

                if (waitingFor > 0)
                    kill (waitingFor, SIGKILL);
            }

            wake.notify_one();

            if (thread.joinable())
                thread.join();
        }

    private:
        void run()
        {
            std::unique_lock<std::mutex> lock (mutex);

            for (;;)
            {
                wake.wait (lock, [this] { return stopping || ! pending.empty(); });

                if (pending.empty())
                    return;

                waitingFor = pending.back();
                pending.pop_back();
                lock.unlock();

                while (waitpid (waitingFor, nullptr, 0) < 0 && errno == EINTR)
                {
                }

                lock.lock();
                waitingFor = -1;
            }
        }

        std::mutex mutex;
        std::condition_variable wake;
        std::vector<pid_t> pending;
        pid_t waitingFor = -1;
        bool stopping = false;
        std::thread thread;
    };

    void closeIfOpen (int& fd)
    {
        if (fd >= 0)
            close (fd);

        fd = -1;
    }

    /** Writes everything or gives up: the host reads its commands whole lines at a time. A
        host that has gone raises no SIGPIPE in this process. */
    void sendAll (int fd, const std::string& text)
    {
        size_t written = 0;

        while (written < text.size())
        {
            const auto count = send (fd, text.data() + written, text.size() - written, MSG_NOSIGNAL);

            if (count < 0 && errno == EINTR)
                continue;

            if (count <= 0)
                return;

            written += static_cast<size_t> (count);
        }
    }

    /** Independent of the host's locale, which may write a decimal comma. */
    std::string formatScale (double scale)
    {
        std::array<char, 32> text {};
        const auto result = std::to_chars (text.data(), text.data() + text.size(), scale, std::chars_format::fixed, 4);
        return std::string (text.data(), result.ptr);
    }
} // namespace

PanelHostProcess::PanelHostProcess (const Launch& launch)
{
    int commandEnds[2] = { -1, -1 };
    int windowIdEnds[2] = { -1, -1 };

    // The command channel is a socket so that writing to an ended host can refuse SIGPIPE.
    if (socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, commandEnds) != 0 || pipe2 (windowIdEnds, O_CLOEXEC) != 0)
    {
        for (auto fd : { commandEnds[0], commandEnds[1], windowIdEnds[0], windowIdEnds[1] })
            closeIfOpen (fd);

        status = Status::ended;
        return;
    }

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init (&files);
    posix_spawn_file_actions_adddup2 (&files, commandEnds[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2 (&files, windowIdEnds[1], STDOUT_FILENO);

    // A host's audio and GUI threads may block or catch signals; the panel host starts clean.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t noSignals, defaults;
    sigemptyset (&noSignals);
    sigemptyset (&defaults);
    for (auto signal : { SIGTERM, SIGINT, SIGPIPE, SIGCHLD, SIGHUP })
        sigaddset (&defaults, signal);
    posix_spawnattr_setsigmask (&attributes, &noSignals);
    posix_spawnattr_setsigdefault (&attributes, &defaults);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const auto width = std::to_string (launch.width);
    const auto height = std::to_string (launch.height);
    const auto scale = formatScale (launch.scale);
    const auto parent = std::to_string (getpid());
    std::vector<char*> arguments {
        const_cast<char*> (launch.executable.c_str()),
        const_cast<char*> ("--width"), const_cast<char*> (width.c_str()),
        const_cast<char*> ("--height"), const_cast<char*> (height.c_str()),
        const_cast<char*> ("--scale"), const_cast<char*> (scale.c_str()),
        const_cast<char*> ("--parent"), const_cast<char*> (parent.c_str()),
        nullptr
    };

    const auto spawned = posix_spawn (&pid, launch.executable.c_str(), &files, &attributes, arguments.data(), environ);
    posix_spawn_file_actions_destroy (&files);
    posix_spawnattr_destroy (&attributes);

    close (commandEnds[0]);
    close (windowIdEnds[1]);
    commandPipe = commandEnds[1];
    windowIdPipe = windowIdEnds[0];

    if (spawned != 0)
    {
        pid = -1;
        closeIfOpen (commandPipe);
        closeIfOpen (windowIdPipe);
        status = Status::missingHost;
        return;
    }

    fcntl (windowIdPipe, F_SETFL, fcntl (windowIdPipe, F_GETFL) | O_NONBLOCK);
    fcntl (commandPipe, F_SETFL, fcntl (commandPipe, F_GETFL) | O_NONBLOCK);

    // The URL holds the access token: through the pipe, not the command line that every user
    // of the machine can read. An empty socket buffer takes the short line at once.
    sendAll (commandPipe, launch.url + "\n");
}

PanelHostProcess::~PanelHostProcess()
{
    closeIfOpen (commandPipe);
    closeIfOpen (windowIdPipe);

    if (pid > 0 && status == Status::running)
    {
        // Closed input ends it too, but a signal does not depend on GTK's main loop turning.
        kill (pid, SIGTERM);
    }

    if (pid > 0)
        Reaper::instance().collect (pid);
}

std::optional<unsigned long> PanelHostProcess::readWindowId()
{
    if (windowId.has_value() || windowIdPipe < 0)
        return windowId;

    char buffer[64];
    for (;;)
    {
        const auto count = read (windowIdPipe, buffer, sizeof buffer);

        if (count < 0 && errno == EINTR)
            continue;

        if (count <= 0)
            break;

        windowIdText.append (buffer, static_cast<size_t> (count));
    }

    const auto lineEnd = windowIdText.find ('\n');
    if (lineEnd != std::string::npos)
    {
        char* end = nullptr;
        const auto id = std::strtoul (windowIdText.c_str(), &end, 10);

        if (end == windowIdText.c_str() + lineEnd && id != 0)
            windowId = id;

        closeIfOpen (windowIdPipe);
    }
    else if (windowIdText.size() > 32)
    {
        closeIfOpen (windowIdPipe);
    }

    return windowId;
}

PanelHostProcess::Status PanelHostProcess::poll()
{
    if (status != Status::running || pid <= 0)
        return status;

    int exitStatus = 0;
    const auto result = waitpid (pid, &exitStatus, WNOHANG);

    if (result == 0)
        return status;

    if (result == pid && WIFEXITED (exitStatus) && WEXITSTATUS (exitStatus) == exitLoaderFailed)
        status = Status::missingLibraries;
    else if (result == pid && WIFEXITED (exitStatus) && WEXITSTATUS (exitStatus) == exitNoDisplay)
        status = Status::noDisplay;
    else
        status = Status::ended;

    if (result == pid)
        pid = -1;

    return status;
}

void PanelHostProcess::sendScale (double scale)
{
    if (commandPipe >= 0 && status == Status::running)
        sendAll (commandPipe, "scale " + formatScale (scale) + "\n");
}
} // namespace orbel
