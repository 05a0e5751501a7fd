// Start-up beside the desktop programs a user might pick instead, each with
// the same 300 memos: palnote with the full memo file, the bare Qt program,
// and whichever of the text editors and note programs below are installed,
// the editors opening the memos as one UTF-8 text file, gnote holding them as
// 300 notes. Every program runs on one private Xvfb server and is timed from
// fork until the X server shows its first top-level window, watched from
// outside, so that Qt 5, Qt 6 and GTK programs are measured the same way; the
// resident memory (with its children) half a second later is rss_kB.
// Not run by default: bench/run --peers.

#include "fullstore.h"
#include "startmeasure.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Peer
{
    const char* Name; // the program looked up on PATH
    std::vector<std::string> Args; // "@" stands for the text file
};

// A Qt 5 editor, GTK editors, KDE editors and a GTK notes program.
const std::vector<Peer> Peers = {
    {"featherpad", {"--standalone", "@"}},
    {"mousepad", {"@"}},
    {"gedit", {"--standalone", "@"}},
    {"gnome-text-editor", {"--standalone", "@"}},
    {"kate", {"--new", "@"}},
    {"kwrite", {"@"}},
    {"xed", {"@"}},
    {"pluma", {"@"}},
    {"geany", {"--new-instance", "@"}},
    {"leafpad", {"@"}},
    {"gnote", {}},
};

std::string FindOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t from = 0;
    while (from <= dirs.size()) {
        std::size_t to = dirs.find(':', from);
        if (to == std::string::npos) {
            to = dirs.size();
        }
        const std::string candidate = dirs.substr(from, to - from) + "/" + name;
        if (to > from && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        from = to + 1;
    }
    return std::string();
}

// Starts argv[0] (a path) in its own process group, in dir, output on /dev/null.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& dir = "/")
{
    const pid_t pid = ::fork();
    if (pid != 0) {
        return pid;
    }
    ::setpgid(0, 0);
    if (::chdir(dir.c_str()) != 0) {
        ::_exit(127);
    }
    const int devNull = ::open("/dev/null", O_RDWR);
    ::dup2(devNull, 0);
    ::dup2(devNull, 1);
    ::dup2(devNull, 2);
    for (const std::string& e : env) {
        ::putenv(const_cast<char*>(e.c_str()));
    }
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
}

void EndGroup(pid_t pid)
{
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// The line a child writes to fd, read within the time limit.
std::string ReadLine(int fd, int ms)
{
    std::string line;
    pollfd p {fd, POLLIN, 0};
    char c;
    while (::poll(&p, 1, ms) > 0 && ::read(fd, &c, 1) == 1 && c != '\n') {
        line += c;
    }
    return line;
}

std::string MemosAsText()
{
    std::string text;
    for (int p = 0; p < Store.VisibleCount; ++p) {
        std::string memo = Store.GetMemoText(Store.VisibleIndex[p]);
        for (char& c : memo) {
            c = c == '\x1f' ? '\n' : c;
        }
        text += Sjis::ToUtf8(memo) + "\n\n";
    }
    return text;
}

std::string XmlEscaped(const std::string& s)
{
    std::string out;
    for (char c : s) {
        out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
    }
    return out;
}

// The memos as gnote's note files, the first line of each its title.
void WriteNotes(const std::string& dir)
{
    std::filesystem::create_directories(dir);
    for (int p = 0; p < Store.VisibleCount; ++p) {
        std::string memo = Store.GetMemoText(Store.VisibleIndex[p]);
        for (char& c : memo) {
            c = c == '\x1f' ? '\n' : c;
        }
        const std::string text = XmlEscaped(Sjis::ToUtf8(memo));
        const std::string title = text.substr(0, text.find('\n')) + " " + std::to_string(p);
        char uuid[64];
        std::snprintf(uuid, sizeof uuid, "00000000-0000-4000-8000-%012d", p);
        std::ofstream out(dir + "/" + uuid + ".note", std::ios::binary);
        out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            << "<note version=\"0.3\" xmlns:link=\"http://beatniksoftware.com/tomboy/link\" "
               "xmlns:size=\"http://beatniksoftware.com/tomboy/size\" xmlns=\"http://beatniksoftware.com/tomboy\">\n"
            << "  <title>" << title << "</title>\n"
            << "  <text xml:space=\"preserve\"><note-content version=\"0.1\">" << title << "\n"
            << text << "</note-content></text>\n"
            << "  <last-change-date>2026-01-01T00:00:00.0000000+00:00</last-change-date>\n"
            << "  <last-metadata-change-date>2026-01-01T00:00:00.0000000+00:00</last-metadata-change-date>\n"
            << "  <create-date>2026-01-01T00:00:00.0000000+00:00</create-date>\n"
            << "  <cursor-position>0</cursor-position>\n  <width>450</width>\n  <height>360</height>\n"
            << "  <x>0</x>\n  <y>0</y>\n  <open-on-startup>False</open-on-startup>\n</note>\n";
    }
}

// The private X server, a private session bus, the memo files and one home
// folder per program, all ended and removed at exit.
struct Desk
{
    Bench::FullFile File;
    std::string TextFile;
    std::string Display;
    pid_t Xvfb = -1;
    pid_t Bus = -1;
    std::string BusAddress = "disabled:";
    xcb_connection_t* X = nullptr;
    std::vector<std::string> Missing;

    Desk()
    {
        TextFile = File.Dir + "/memos.txt";
        std::ofstream(TextFile, std::ios::binary) << MemosAsText();
        WriteNotes(File.Dir + "/home-gnote/.local/share/gnote");
        StartXvfb();
        StartBus();
    }
    ~Desk()
    {
        if (X) {
            xcb_disconnect(X);
        }
        if (Bus > 0) {
            EndGroup(Bus);
        }
        if (Xvfb > 0) {
            EndGroup(Xvfb);
        }
    }

    void StartXvfb()
    {
        const std::string xvfb = FindOnPath("Xvfb");
        int fds[2];
        if (xvfb.empty() || ::pipe(fds) != 0) {
            std::fprintf(stderr, "bench_peers: Xvfb is not installed\n");
            std::exit(1);
        }
        Xvfb = Spawn({xvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
                     {});
        ::close(fds[1]);
        Display = ":" + ReadLine(fds[0], 10000);
        ::close(fds[0]);
        X = xcb_connect(Display.c_str(), nullptr);
        if (Display == ":" || xcb_connection_has_error(X)) {
            std::fprintf(stderr, "bench_peers: Xvfb did not start\n");
            std::exit(1);
        }
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(X, xcb_setup_roots_iterator(xcb_get_setup(X)).data->root, XCB_CW_EVENT_MASK,
                                     &mask);
        xcb_flush(X);
    }

    void StartBus()
    {
        const std::string daemon = FindOnPath("dbus-daemon");
        int fds[2];
        if (daemon.empty() || ::pipe(fds) != 0) {
            return;
        }
        Bus = Spawn({daemon, "--session", "--nofork", "--print-address=" + std::to_string(fds[1])}, {});
        ::close(fds[1]);
        const std::string address = ReadLine(fds[0], 10000);
        ::close(fds[0]);
        if (!address.empty()) {
            BusAddress = address;
        }
    }
};

Desk& TheDesk()
{
    static Desk desk;
    return desk;
}

// The resident memory of every process of the group (a program's helpers too).
long GroupRssKb(pid_t group)
{
    long kb = 0;
    DIR* proc = ::opendir("/proc");
    if (!proc) {
        return 0;
    }
    while (dirent* e = ::readdir(proc)) {
        const pid_t pid = std::atoi(e->d_name);
        if (pid > 0 && ::getpgid(pid) == group) {
            kb += Bench::RssKb(pid);
        }
    }
    ::closedir(proc);
    return kb;
}

// Seconds until the first top-level window created after the start is shown:
// its Expose, or, should the program map it before the Expose could be asked
// for, its MapNotify (with no window manager the server exposes a window as it
// maps it). Override-redirect windows (menus, tooltips) do not count.
double WaitForFirstShow(xcb_connection_t* x, Clock::time_point start)
{
    std::set<xcb_window_t> created;
    const int fd = xcb_get_file_descriptor(x);
    for (;;) {
        while (xcb_generic_event_t* ev = xcb_poll_for_event(x)) {
            const uint8_t type = ev->response_type & 0x7f;
            bool shown = false;
            if (type == XCB_CREATE_NOTIFY) {
                const auto* c = reinterpret_cast<xcb_create_notify_event_t*>(ev);
                if (!c->override_redirect) {
                    const uint32_t mask = XCB_EVENT_MASK_EXPOSURE;
                    xcb_change_window_attributes(x, c->window, XCB_CW_EVENT_MASK, &mask);
                    xcb_flush(x);
                    created.insert(c->window);
                }
            } else if (type == XCB_MAP_NOTIFY) {
                const auto* m = reinterpret_cast<xcb_map_notify_event_t*>(ev);
                shown = !m->override_redirect && created.count(m->window);
            } else if (type == XCB_EXPOSE) {
                shown = created.count(reinterpret_cast<xcb_expose_event_t*>(ev)->window) != 0;
            }
            std::free(ev);
            if (shown) {
                return std::chrono::duration<double>(Clock::now() - start).count();
            }
        }
        if (xcb_connection_has_error(x)) {
            return -1;
        }
        pollfd p {fd, POLLIN, 0};
        if (std::chrono::duration<double>(Clock::now() - start).count() > 30 || ::poll(&p, 1, 1000) < 0) {
            return -1;
        }
    }
}

Bench::StartResult StartOnce(const std::vector<std::string>& argv, const std::string& home)
{
    Desk& desk = TheDesk();
    std::filesystem::create_directories(home);
    while (xcb_generic_event_t* ev = xcb_poll_for_event(desk.X)) {
        std::free(ev);
    }
    const std::vector<std::string> env = {"DISPLAY=" + desk.Display,
                                          "HOME=" + home,
                                          "QT_QPA_PLATFORM=xcb",
                                          "DBUS_SESSION_BUS_ADDRESS=" + desk.BusAddress,
                                          "XDG_CONFIG_HOME=" + home + "/.config",
                                          "XDG_DATA_HOME=" + home + "/.local/share",
                                          "XDG_CACHE_HOME=" + home + "/.cache"};
    Bench::StartResult r;
    const auto start = Clock::now();
    const pid_t pid = Spawn(argv, env, desk.File.Dir);
    r.Seconds = WaitForFirstShow(desk.X, start);
    if (r.Seconds >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        r.RssKb = GroupRssKb(pid);
    }
    EndGroup(pid);
    return r;
}

void Measure(benchmark::State& state, std::vector<std::string> argv, const std::string& home)
{
    Desk& desk = TheDesk();
    for (std::string& a : argv) {
        a = a == "@" ? desk.TextFile : a;
    }
    Bench::MeasureStarts(state, [&] { return StartOnce(argv, desk.File.Dir + "/" + home); });
}

void Register(const std::string& name, const std::vector<std::string>& argv, const std::string& home)
{
    benchmark::RegisterBenchmark(("PeerStartup_" + name).c_str(),
                                 [argv, home](benchmark::State& state) { Measure(state, argv, home); })
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv)
{
    Desk& desk = TheDesk();
    Register("palnote", {PALNOTE_GUI_PATH, desk.File.Path}, "home-palnote");
    Register("bare_qt", {PALNOTE_BARE_QT_PATH}, "home-bare_qt");
    std::string missing;
    for (const Peer& peer : Peers) {
        const std::string path = FindOnPath(peer.Name);
        if (path.empty()) {
            missing += missing.empty() ? peer.Name : std::string(", ") + peer.Name;
            continue;
        }
        std::vector<std::string> args = {path};
        args.insert(args.end(), peer.Args.begin(), peer.Args.end());
        Register(peer.Name, args, std::string("home-") + peer.Name);
    }
    // bench/run prints this line under the table.
    std::fprintf(stderr, "missing: %s\n", missing.empty() ? "none" : missing.c_str());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
