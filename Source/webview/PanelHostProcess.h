#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace orbel
{
/** The Linux panel host (orbel-webview) as a child process: started with the page's size and
    scale on its command line and the page's URL as its first input line, it answers with one line, the X window id of its plug, and quits when its input
    closes or this process dies. Nothing here waits for it: every call returns at once, and an
    ended host is collected by a reaper thread of its own. */
class PanelHostProcess
{
public:
    struct Launch
    {
        std::string executable;
        std::string url;
        int width = 0;  // physical pixels
        int height = 0;
        double scale = 1.0;
    };

    enum class Status
    {
        running,
        missingHost,       // no executable helper where it was looked for
        missingLibraries,  // the dynamic loader refused it: its runtime libraries are not installed
        noDisplay,
        ended              // it quit or crashed after starting
    };

    explicit PanelHostProcess (const Launch& launch);
    ~PanelHostProcess();

    /** The plug window's id, once the host has written it. */
    std::optional<unsigned long> readWindowId();

    /** Whether it still runs, and if not, why. */
    Status poll();

    /** Passes the host's new scale factor on. */
    void sendScale (double scale);

    PanelHostProcess (const PanelHostProcess&) = delete;
    PanelHostProcess& operator= (const PanelHostProcess&) = delete;

private:
    pid_t pid = -1;
    int commandPipe = -1;  // the host's standard input
    int windowIdPipe = -1; // the host's standard output
    std::string windowIdText;
    std::optional<unsigned long> windowId;
    Status status = Status::running;
};
} // namespace orbel
