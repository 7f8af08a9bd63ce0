// A 5 MB GIF downloaded from a loopback server into a playing control, against the curl
// command line fetching the same address, in one run; and the frame times of the
// animation on show while the body arrives (a second address sends it over ~1 s).
//
// Usage: bench_remote_vs_curl [RUNS]   (curl must be on PATH)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "anigif/core/ucAniGIF.h"
#include "host/display/display.h"
#include "host/forms/forms.h"
#include "host/net/downloader.h"
#include "support/giflib_writer.h"
#include "support/loopback_server.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using anigif::ucAniGIF;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Frames of noise at 640x480 until the stream passes `bytes`: LZW cannot shrink noise,
// so the file is as large as its pixels.
std::vector<uint8_t> BigGif(size_t bytes) {
  std::vector<uint32_t> colors(256);
  for (uint32_t i = 0; i < 256; ++i) colors[i] = i * 0x010101u;
  std::vector<test_support::GifImage> images;
  uint32_t x = 2463534242u;
  std::vector<uint8_t> out;
  while (out.size() < bytes) {
    test_support::GifImage im;
    im.width = 640, im.height = 480, im.delayCs = 4;
    im.indices.resize(640 * 480);
    for (auto& p : im.indices) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      p = uint8_t(x);
    }
    images.push_back(std::move(im));
    out = test_support::WriteGif(640, 480, colors, images);
  }
  return out;
}

// The animation on show: two frames of 50 ms.
std::vector<uint8_t> SmallGif() {
  std::vector<test_support::GifImage> images(2);
  for (int i = 0; i < 2; ++i) {
    images[size_t(i)].width = images[size_t(i)].height = 16;
    images[size_t(i)].delayCs = 5;
    images[size_t(i)].indices.assign(256, uint8_t(i));
  }
  return test_support::WriteGif(16, 16, {0x000000, 0xFFFFFF}, images);
}

// Waits as a display's event pump would, and wakes when a task is posted.
struct Pump {
  std::mutex m;
  std::condition_variable cv;
  bool woken = false;
  void wait(int timeoutMs) {
    std::unique_lock lock(m);
    cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return woken; });
    woken = false;
  }
  void wake() {
    std::lock_guard lock(m);
    woken = true;
    cv.notify_one();
  }
};

// Runs `argv` and returns its wall time; its standard output goes to `out`.
double Spawn(const std::vector<std::string>& args, const std::string& out) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const auto t0 = Clock::now();
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const auto t1 = Clock::now();
  posix_spawn_file_actions_destroy(&fa);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Ms(t1 - t0) : -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const std::vector<uint8_t> big = BigGif(5'000'000);
  const std::vector<uint8_t> small = SmallGif();

  test_support::LoopbackServer server;
  server.serve("/big.gif", big);
  // The same body over about a second, in 50 KB steps.
  server.http.Get("/slow.gif", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(big.size(), "image/gif", [&](size_t offset, size_t, httplib::DataSink& sink) {
      const size_t n = std::min<size_t>(50'000, big.size() - offset);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return sink.write(reinterpret_cast<const char*>(big.data() + offset), n);
    });
  });
  server.start();

  host::display::HeadlessDisplay screen(320, 240);
  host::loop::RealClock clock;
  host::loop::MessageLoop loop(clock);
  ucAniGIF::Register();
  host::forms::FormDesign design;
  host::forms::ControlDesign c;
  c.kind = host::forms::ControlKind::User;
  c.userType = "ucAniGIF";
  c.name = "gif";
  c.width = 320 * 15;
  c.height = 240 * 15;
  design.controls.push_back(c);
  host::forms::Form form(design, screen, loop, true);
  ucAniGIF* gif = nullptr;
  form.onControlCreated = [&](host::forms::Control& ctl) {
    gif = dynamic_cast<ucAniGIF*>(&dynamic_cast<host::forms::UserControlSite&>(ctl).instance());
  };
  form.load();
  Pump pump;
  loop.setEventPump([&](int ms) { pump.wait(ms); });
  loop.setWaker([&] { pump.wake(); });

  std::vector<Clock::time_point> ticks;
  bool completed = false, loaded = false, failed = false;
  Clock::time_point tComplete, tLoaded;
  gif->FrameChanged = [&](int32_t&, bool& viaTimer) {
    if (viaTimer) ticks.push_back(Clock::now());
  };
  gif->RemoteLoadComplete = [&](float, float, bool&) {
    tComplete = Clock::now();
    completed = true;
    // Runs once the notice, and the load inside it, are done.
    loop.post([&] {
      tLoaded = Clock::now();
      loaded = true;
    });
  };
  gif->RemoteLoadFailure = [&] { failed = true; };
  // Runs the loop as run() does, until `done` or `limitMs`.
  auto runUntil = [&](const std::function<bool()>& done, int limitMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(limitMs);
    while (!done() && Clock::now() < until) {
      loop.processPending();
      pump.wait(1);
    }
  };

  struct Run {
    double complete, loaded;
    std::vector<double> intervals;
  };
  auto fetch = [&](const std::string& url) {
    gif->DelayAnimation(0);
    gif->LoadAnimatedGIF_Array(host::props::VariantArray::View(small.data(), 1, {{0, uint32_t(small.size())}}));
    runUntil([] { return false; }, 300);  // playing
    ticks.clear();
    completed = loaded = failed = false;
    const auto t0 = Clock::now();
    gif->LoadAnimatedGIF_Remote(url);
    runUntil([&] { return loaded || failed; }, 20000);
    Run r{Ms(tComplete - t0), Ms(tLoaded - t0), {}};
    for (size_t i = 1; i < ticks.size(); ++i)
      if (ticks[i] <= tComplete) r.intervals.push_back(Ms(ticks[i] - ticks[i - 1]));
    if (failed || !loaded) std::fprintf(stderr, "download failed\n");
    return r;
  };

  const std::string url = server.url("/big.gif");
  const std::string out = "/tmp/umbrex-bench-curl.txt";
  std::vector<double> ours, oursLoaded, curlWall, curlTotal;
  fetch(url);  // warm-up: connection, caches
  Spawn({"curl", "-s", "-o", "/dev/null", url}, "/dev/null");
  for (int i = 0; i < runs; ++i) {
    const Run r = fetch(url);
    ours.push_back(r.complete);
    oursLoaded.push_back(r.loaded);
    curlWall.push_back(Spawn({"curl", "-s", "-o", "/dev/null", "-w", "%{time_total}", url}, out));
    std::ifstream f(out);
    double seconds = 0;
    f >> seconds;
    curlTotal.push_back(seconds * 1000);
  }
  std::printf("%zu-byte GIF from %s, %d runs, medians:\n", big.size(), url.c_str(), runs);
  std::printf("  control: call -> RemoteLoadComplete %8.1f ms   (-> loaded %8.1f ms)\n", Median(ours), Median(oursLoaded));
  std::printf("  curl -s -o /dev/null: its time_total %8.1f ms   (the process, start to exit: %8.1f ms)\n",
              Median(curlTotal), Median(curlWall));
  // curl's own time_total is the transfer alone, as the control's figure is; the process
  // adds its start-up and a new connection, which the control's downloader keeps open.
  std::printf("  ratio control / curl time_total: %.2f   (control / curl process: %.2f)\n",
              Median(ours) / Median(curlTotal), Median(ours) / Median(curlWall));

  const Run slow = fetch(server.url("/slow.gif"));
  double worst = 0, sum = 0;
  for (double d : slow.intervals) {
    worst = std::max(worst, std::abs(d - 50.0));
    sum += d;
  }
  std::printf("Slow body (~%.0f ms to arrive): %zu frame changes while it arrived, mean interval %.1f ms, "
              "worst deviation from 50 ms %.1f ms\n",
              slow.complete, slow.intervals.size(), slow.intervals.empty() ? 0 : sum / double(slow.intervals.size()),
              worst);
  return 0;
}
