// foreign-window: plays a screen-saver daemon's part for tests. It makes one X window per
// geometry, starts the program once per window with XSCREENSAVER_WINDOW naming it, as the
// daemons do, and reports what becomes of each program and its window.
//
// Usage: foreign-window [--decimal] [--input-only] [--resizes N] WxH+X+Y [WxH+X+Y ...] -- PROGRAM [ARGS...]
//   --decimal     name the window in decimal (as one daemon does) instead of 0x-hex
//   --input-only  make InputOnly windows, which nothing can be drawn into
//   --resizes N   resize each window N times just before destroying it (see SIGUSR1)
// Prints "window=0x... pid=N" per program once all are started, then, as each ends,
// "ended pid=N status=S term_ms=M window=present|gone": its exit status, or the name of
// the signal that ended it (SIGTERM, SIGSEGV, ...), the milliseconds from our SIGTERM to
// its end (-1 when we sent none) and whether its window is still there. Ends once every
// program has ended.
// Signals to foreign-window: SIGUSR1 destroys the windows (the daemon takes them away),
// right after the resizes --resizes asks for; SIGUSR2, SIGTERM and SIGINT send SIGTERM to
// every program still running.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Child {
  Window window = 0;
  pid_t pid = -1;
  long long termSentMs = -1;
  bool ended = false;
};

long long NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

bool WindowPresent(Display* d, Window w) {
  XWindowAttributes a{};
  return XGetWindowAttributes(d, w, &a) != 0;
}

Window MakeWindow(Display* d, const char* geometry, bool inputOnly) {
  int x = 0, y = 0;
  unsigned w = 0, h = 0;
  if ((XParseGeometry(geometry, &x, &y, &w, &h) & (WidthValue | HeightValue)) != (WidthValue | HeightValue)) {
    std::fprintf(stderr, "foreign-window: bad geometry %s\n", geometry);
    std::exit(2);
  }
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;  // placed and sized by us alone, as a daemon's are
  attributes.background_pixel = BlackPixel(d, DefaultScreen(d));
  Window win = inputOnly ? XCreateWindow(d, DefaultRootWindow(d), x, y, w, h, 0, 0, InputOnly, CopyFromParent,
                                         CWOverrideRedirect, &attributes)
                         : XCreateWindow(d, DefaultRootWindow(d), x, y, w, h, 0, CopyFromParent, InputOutput,
                                         CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
  XMapRaised(d, win);
  return win;
}

pid_t Start(Window window, bool decimal, char** argv) {
  char id[32];
  std::snprintf(id, sizeof id, decimal ? "%lu" : "0x%lx", (unsigned long)window);
  const pid_t pid = fork();
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    setenv("XSCREENSAVER_WINDOW", id, 1);
    execvp(argv[0], argv);
    std::perror(argv[0]);
    _exit(127);
  }
  return pid;
}

void TermAll(std::vector<Child>& children) {
  for (Child& c : children)
    if (!c.ended && c.termSentMs < 0) {
      c.termSentMs = NowMs();
      kill(c.pid, SIGTERM);
    }
}

}  // namespace

int main(int argc, char** argv) {
  bool decimal = false, inputOnly = false;
  int resizes = 0;
  std::vector<const char*> geometries;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--decimal") == 0) decimal = true;
    else if (std::strcmp(argv[i], "--input-only") == 0) inputOnly = true;
    else if (std::strcmp(argv[i], "--resizes") == 0 && i + 1 < argc) resizes = std::atoi(argv[++i]);
    else geometries.push_back(argv[i]);
  }
  if (i + 1 >= argc || geometries.empty()) {
    std::fprintf(stderr, "usage: foreign-window [--decimal] [--input-only] [--resizes N] WxH+X+Y ... -- PROGRAM [ARGS...]\n");
    return 2;
  }
  char** program = argv + i + 1;
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "foreign-window: no display\n");
    return 2;
  }
  XSetErrorHandler(IgnoreErrors);

  sigset_t watched;
  sigemptyset(&watched);
  for (int s : {SIGCHLD, SIGUSR1, SIGUSR2, SIGTERM, SIGINT}) sigaddset(&watched, s);
  sigprocmask(SIG_BLOCK, &watched, nullptr);

  std::vector<Child> children;
  for (const char* g : geometries) children.push_back({MakeWindow(d, g, inputOnly)});
  XSync(d, False);
  for (Child& c : children) c.pid = Start(c.window, decimal, program);
  for (const Child& c : children) std::printf("window=0x%lx pid=%d\n", (unsigned long)c.window, int(c.pid));
  std::fflush(stdout);

  size_t running = children.size();
  while (running > 0) {
    const timespec tick{0, 100 * 1000 * 1000};
    const int s = sigtimedwait(&watched, nullptr, &tick);
    if (s == SIGUSR1) {
      // The resizes and the destruction go out together: the program learns of them
      // while it still follows the first resize.
      for (Child& c : children) {
        for (int k = 0; k < resizes; ++k) XResizeWindow(d, c.window, unsigned(300 + 40 * (k % 2)), unsigned(200 + 30 * (k % 2)));
        XDestroyWindow(d, c.window);
      }
      XSync(d, False);
    } else if (s == SIGUSR2 || s == SIGTERM || s == SIGINT) {
      TermAll(children);
    }
    int status = 0;
    pid_t pid;
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
      for (Child& c : children) {
        if (c.pid != pid || c.ended) continue;
        c.ended = true;
        --running;
        const char* signal = WIFSIGNALED(status) ? sigabbrev_np(WTERMSIG(status)) : nullptr;
        const std::string code = WIFEXITED(status) ? std::to_string(WEXITSTATUS(status))
                                                   : std::string("SIG") + (signal ? signal : "?");
        std::printf("ended pid=%d status=%s term_ms=%lld window=%s\n", int(pid), code.c_str(),
                    c.termSentMs < 0 ? -1 : NowMs() - c.termSentMs, WindowPresent(d, c.window) ? "present" : "gone");
        std::fflush(stdout);
      }
    }
  }
  XCloseDisplay(d);
  return 0;
}
