// The user's own GIFs in the saver's window, on a headless 1280x720 screen at 96 dpi with
// a virtual clock: what shows when, where, and what is said about GIFs that cannot play.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <filesystem>
#include <future>
#include <thread>

#include "anigif/core/ucAniGIF.h"
#include "app/UmbrexSS.h"
#include "app/scene.h"
#include "app/user_gifs.h"
#include "host/display/display.h"
#include "host/forms/forms.h"
#include "host/net/downloader.h"
#include "support/gif_builder.h"
#include "support/bare_http_server.h"
#include "support/temp_dir.h"

namespace {

using namespace host;
using test_support::GifBuilder;
using test_support::TempDir;
using Showing = umbrex::UserGifs::Showing;

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF, kBlack = 0x000000;

// One colour over the whole logical screen.
std::vector<uint8_t> Solid(int w, int h, uint32_t rgb) {
  GifBuilder b;
  b.header("GIF89a", w, h, 1, {rgb, 0}).solid(0, 0, w, h, 0).trailer();
  return b.bytes;
}

// Frames of the given colours, each shown `delayCs` hundredths of a second, for ever.
std::vector<uint8_t> Animated(const std::vector<uint32_t>& colors, int delayCs, int w = 16, int h = 9) {
  std::vector<uint32_t> table = colors;
  table.resize(4, 0);
  GifBuilder b;
  b.header("GIF89a", w, h, 2, table).loops(0);
  for (size_t i = 0; i < colors.size(); ++i) b.gce(1, delayCs).solid(0, 0, w, h, uint8_t(i));
  b.trailer();
  return b.bytes;
}

// Remembers the colour at the centre of every picture presented.
class RecordingDisplay : public display::HeadlessDisplay {
 public:
  RecordingDisplay() : HeadlessDisplay(1280, 720, 96) {}
  void present(const gdi::BitmapView& back, const std::vector<gdi::Rect>& areas) override {
    HeadlessDisplay::present(back, areas);
    centres.push_back(pixel(640, 360));
  }
  std::vector<uint32_t> centres;
};

struct Saver {
  RecordingDisplay screen;
  loop::VirtualClock clock;
  loop::MessageLoop loop{clock};
  loop::FollowingWallClock wall{clock, {2025, 2, 1, 21, 3, 6}};
  forms::Form form;
  umbrex::UmbrexSS window;
  std::vector<std::string> said;
  std::unique_ptr<umbrex::UserGifs> gifs;

  explicit Saver(const umbrex::Settings& settings, uint32_t seed = 1)
      : form((anigif::ucAniGIF::Register(), umbrex::UmbrexSSDesign()), screen, loop), window(form, wall) {
    gifs = std::make_unique<umbrex::UserGifs>(form, settings, [this](const std::string& m) { said.push_back(m); }, seed);
    window.UseOwnAnimation({[this] { gifs->Place(); }, [this] { gifs->Start(); }});
    form.load();
    // The GIFs start from the loop once the scene is on screen; their picture is then
    // drawn from the loop too.
    loop.advance(0);
    loop.advance(0);
  }
  anigif::ucAniGIF& gif() { return forms::UserControlInstance<anigif::ucAniGIF>(form, "ucAniGIF1"); }
  forms::Control& site() { return *form.control("ucAniGIF1"); }
  gdi::Rect placed() { return site().pixelRect(); }
  uint32_t centre() const { return screen.pixel(640, 360); }
  std::string shown() const { return std::filesystem::path(gifs->onShow()).filename().string(); }
  // A change off the loop (a folder read, a large file) has shown its GIF, or the scene,
  // once this returns true.
  bool settle() {
    const bool settled = waitFor([this] { return !gifs->changing(); });
    loop.processPending();  // the picture it drew
    return settled;
  }
  // Real time for the downloader's worker, the loop's tasks run meanwhile.
  bool waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) {
      loop.processPending();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  }
};

umbrex::Settings FolderSettings(const std::filesystem::path& dir, int changeEvery = 2) {
  umbrex::Settings s;
  s.folders = {dir.string()};
  s.changeEverySeconds = changeEvery;
  return s;
}

// The fixture of the end-to-end test: three GIFs of distinct colours, a damaged one and
// a text file named like a GIF, between them in name order. Played twice: loaded at once,
// and read off the loop (as large files are), which must look the same.
TEST(UserGifs, AFolderPlaysInNameOrderOnTimeAndBadFilesAreNamedOnce) {
  TempDir dir;
  dir.write("a-red.gif", Solid(16, 9, kRed));
  auto broken = Solid(16, 9, kWhite);
  broken.resize(20);
  dir.write("b-broken.gif", broken);
  dir.write("c-green.gif", Solid(16, 9, kGreen));
  dir.write("d-notes.gif", {'h', 'e', 'l', 'l', 'o', '\n'});
  dir.write("e-blue.gif", Solid(16, 9, kBlue));
  const int64_t saved = umbrex::UserGifs::readOffTheLoopFrom;
  for (const int64_t offTheLoopFrom : {saved, int64_t{1}}) {
    SCOPED_TRACE(offTheLoopFrom == 1 ? "read off the loop" : "loaded at once");
    umbrex::UserGifs::readOffTheLoopFrom = offTheLoopFrom;
    Saver s(FolderSettings(dir.path));
    ASSERT_TRUE(s.settle());
    std::vector<std::string> seen;
    for (int second = 0; second < 13; ++second) {
      seen.push_back(s.shown() + (s.centre() == kRed ? "/red" : s.centre() == kGreen ? "/green" : s.centre() == kBlue ? "/blue" : "/?"));
      s.loop.advance(1000);
      ASSERT_TRUE(s.settle());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"a-red.gif/red", "a-red.gif/red", "c-green.gif/green", "c-green.gif/green",
                                              "e-blue.gif/blue", "e-blue.gif/blue", "a-red.gif/red", "a-red.gif/red",
                                              "c-green.gif/green", "c-green.gif/green", "e-blue.gif/blue",
                                              "e-blue.gif/blue", "a-red.gif/red"}));
    EXPECT_EQ(s.said, (std::vector<std::string>{
                          (dir / "b-broken.gif").string() + ": damaged GIF: no frame could be decoded",
                          (dir / "d-notes.gif").string() + ": not a GIF: it does not start with GIF87a or GIF89a"}));
    // The scene first, then every picture presented held a GIF at the centre: a change
    // never shows the bare window.
    const auto& centres = s.screen.centres;
    const auto first = std::find(centres.begin(), centres.end(), kRed);
    ASSERT_NE(first, centres.end());
    EXPECT_EQ(first - centres.begin(), 1) << "one picture of the scene";
    for (auto c = first; c != centres.end(); ++c)
      EXPECT_TRUE(*c == kRed || *c == kGreen || *c == kBlue) << "present " << c - centres.begin() << ": " << std::hex << *c;
    // The clock and the pictures stay above the GIF: the clock label's black background
    // and Image2 where the scene has them.
    EXPECT_EQ(s.screen.pixel(437, 28), kBlack);
    EXPECT_NE(s.screen.pixel(640, 60), s.centre());
  }
  // A saver that ends while a file is being read leaves nothing behind (the sanitizer
  // build watches the reader and what it posts).
  umbrex::UserGifs::readOffTheLoopFrom = 1;
  for (int i = 0; i < 5; ++i) {
    Saver s(FolderSettings(dir.path));
    if (i % 2) s.loop.processPending();
  }
  umbrex::UserGifs::readOffTheLoopFrom = saved;
}

// A folder of thousands of files that do not play is read once a change, off the loop,
// and gone through a few hundred files a task: the saver starts at once, and the one
// that plays is found.
TEST(UserGifs, AFolderOfThousandsOfBadFilesDoesNotHoldTheLoop) {
  TempDir dir;
  for (int i = 0; i < 5000; ++i) dir.write("empty-" + std::to_string(i) + ".gif", {});
  dir.write("zz-green.gif", Solid(16, 9, kGreen));
  auto started = std::async(std::launch::async, [&] { return std::make_unique<Saver>(FolderSettings(dir.path)); });
  ASSERT_EQ(started.wait_for(std::chrono::seconds(2)), std::future_status::ready) << "Start() held by the folder";
  const std::unique_ptr<Saver> s = started.get();
  ASSERT_TRUE(s->settle());
  EXPECT_EQ(s->shown(), "zz-green.gif");
  EXPECT_EQ(s->centre(), kGreen);
  EXPECT_EQ(s->said.size(), 5000u);
  s->loop.advance(2000);
  ASSERT_TRUE(s->settle());
  EXPECT_EQ(s->shown(), "zz-green.gif");
  EXPECT_EQ(s->said.size(), 5000u) << "each said once";
}

TEST(UserGifs, FittedGifsKeepTheirProportionsAndStretchedOnesFillTheWindow) {
  TempDir dir;
  const auto wide = dir.write("wide.gif", Solid(160, 90, kRed));
  const auto square = dir.write("square.gif", Solid(100, 100, kGreen));
  const auto tall = dir.write("tall.gif", Solid(9, 16, kBlue));
  struct Case {
    std::filesystem::path gif;
    umbrex::Scale scale;
    gdi::Rect want, wantAt640x480;
  } cases[] = {
      {wide, umbrex::Scale::Fit, {0, 0, 1280, 720}, {0, 60, 640, 420}},
      {square, umbrex::Scale::Fit, {280, 0, 1000, 720}, {80, 0, 560, 480}},
      {tall, umbrex::Scale::Fit, {437, 0, 842, 720}, {185, 0, 455, 480}},  // 405 (270) wide, centred
      {tall, umbrex::Scale::Stretch, {0, 0, 1280, 720}, {0, 0, 640, 480}},
  };
  const auto corners = [](const gdi::Rect& r) { return std::vector<int>{r.left, r.top, r.right, r.bottom}; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gif.filename().string() + (c.scale == umbrex::Scale::Fit ? " fitted" : " stretched"));
    umbrex::Settings settings;
    settings.gifs = {c.gif.string()};
    settings.scale = c.scale;
    Saver s(settings);
    EXPECT_EQ(corners(s.placed()), corners(c.want));
    EXPECT_EQ(s.gif().Stretch(), c.scale == umbrex::Scale::Fit ? 1 : 2);
    EXPECT_EQ(s.screen.pixel(c.want.left + 5, 400), s.centre()) << "drawn over the whole rectangle";
    if (c.want.left > 0) {
      EXPECT_EQ(s.screen.pixel(c.want.left - 5, 400), kBlack) << "bare window beside it";
    }
    // A new window size lays it out again the same way.
    s.screen.resize(640, 480);
    s.form.processPendingMessages();
    EXPECT_EQ(corners(s.placed()), corners(c.wantAt640x480));
  }
}

// Red and blue squares of `cell` pixels, `cells` of them each way.
std::vector<uint8_t> Checkerboard(int cells, int cell) {
  const int side = cells * cell;
  std::vector<uint8_t> indices(size_t(side) * size_t(side));
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) indices[size_t(y) * size_t(side) + size_t(x)] = uint8_t((x / cell + y / cell) % 2);
  GifBuilder b;
  b.header("GIF89a", side, side, 1, {kRed, kBlue}).image(0, 0, side, side, indices).trailer();
  return b.bytes;
}

// Scaled sharp, a checkerboard shows nothing but its two colours; smoothed, the edges
// between squares blend. Auto scales a small one sharp and a large one smooth.
TEST(UserGifs, SmallGifsAreScaledSharpLargeOnesSmooth) {
  TempDir dir;
  const auto small = dir.write("small.gif", Checkerboard(4, 1));   // 4 x 4, drawn 720 x 720
  const auto large = dir.write("large.gif", Checkerboard(6, 50));  // 300 x 300, drawn 720 x 720
  struct Case {
    std::filesystem::path gif;
    umbrex::Scaling scaling;
    bool sharp;
  } cases[] = {
      {small, umbrex::Scaling::Auto, true},   {large, umbrex::Scaling::Auto, false},
      {small, umbrex::Scaling::Smooth, false}, {large, umbrex::Scaling::Sharp, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gif.filename().string() + " " + umbrex::ScalingName(c.scaling));
    umbrex::Settings settings;
    settings.gifs = {c.gif.string()};
    settings.scaling = c.scaling;
    Saver s(settings);
    ASSERT_EQ(s.placed().left, 280);
    int blends = 0;
    for (int x = 281; x < 999; ++x) blends += s.screen.pixel(x, 500) != kRed && s.screen.pixel(x, 500) != kBlue;
    if (c.sharp) EXPECT_EQ(blends, 0);
    else EXPECT_GT(blends, 3);
  }
}

// What shows from when on, seen at the first look after each change, every 100 ms. Time
// moves a millisecond at a time and stands while a change reads its folder off the loop,
// so that a change shows at the moment it began.
std::vector<std::pair<int64_t, std::string>> Changes(Saver& s, int untilMs) {
  std::vector<std::pair<int64_t, std::string>> changes;
  std::string last;
  EXPECT_TRUE(s.settle());
  for (int ms = 0; ms <= untilMs; ++ms) {
    if (ms % 100 == 0 && s.shown() != last) changes.push_back({ms, last = s.shown()});
    s.loop.advance(1);
    if (!s.settle()) return changes;
  }
  return changes;
}

// The rule for a GIF in the middle of its pass when the next one is due: it plays on to
// the end of the pass, for at most another interval.
TEST(UserGifs, AGifFinishesItsPassUnlessThatTakesLongerThanAnotherInterval) {
  TempDir dir;
  dir.write("1-three-seconds.gif", Animated({kRed, kGreen, kBlue}, 100));
  dir.write("2-still.gif", Solid(16, 9, kWhite));
  dir.write("3-ten-seconds.gif", Animated({kRed, kGreen, kBlue, kRed, kGreen, kBlue, kRed, kGreen, kBlue, kRed}, 100));
  Saver s(FolderSettings(dir.path, 2));
  // An animation starts 20 ms after its load, once the control has decoded the frames
  // after the first: passes end 20 ms past the whole seconds.
  EXPECT_EQ(Changes(s, 12500), (std::vector<std::pair<int64_t, std::string>>{
                         {0, "1-three-seconds.gif"},
                         {3100, "2-still.gif"},          // due at 2 s on frame 3: waits for the pass's end
                         {5100, "3-ten-seconds.gif"},    // a still picture changes on time
                         {9100, "1-three-seconds.gif"},  // due at 7 s, pass ends at 15 s: changes at 9 s
                         {12100, "2-still.gif"},
                     }));
}

// Due while on its first frame, a GIF has no pass to finish: it changes on time, not
// after one more whole pass.
TEST(UserGifs, AGifDueOnItsFirstFrameChangesOnTime) {
  TempDir dir;
  dir.write("1-one-and-a-half-seconds.gif", Animated({kRed, kGreen, kBlue}, 50));
  dir.write("2-still.gif", Solid(16, 9, kWhite));
  Saver s(FolderSettings(dir.path, 2));
  EXPECT_EQ(Changes(s, 2500), (std::vector<std::pair<int64_t, std::string>>{
                                  {0, "1-one-and-a-half-seconds.gif"},
                                  {2000, "2-still.gif"},  // frame 1 since 1.52 s
                              }));
}

TEST(UserGifs, WithNothingToPlayTheSceneShowsAndTheFolderIsLookedAtAgain) {
  TempDir dir;
  const auto folder = dir / "gifs";
  umbrex::Settings settings = FolderSettings(folder, 5);
  settings.gifs = {(dir / "missing.gif").string()};
  Saver s(settings);
  ASSERT_TRUE(s.settle());
  EXPECT_EQ(s.gifs->showing(), Showing::Scene);
  EXPECT_EQ(s.gif().FrameCount(), 15);
  EXPECT_EQ(s.gif().SteppedDelay(), umbrex::SceneTiming::steppedDelayMs);
  EXPECT_EQ(&*s.form.controls().back(), &s.site()) << "the scene's animation in front, as stored";
  EXPECT_EQ(s.placed().right, 1280);
  std::filesystem::create_directory(folder);
  std::filesystem::copy_file(dir.write("x.gif", Solid(16, 9, kGreen)), folder / "new.gif");
  s.loop.advance(4999);
  ASSERT_TRUE(s.settle());
  EXPECT_EQ(s.gifs->showing(), Showing::Scene);
  s.loop.advance(1);
  ASSERT_TRUE(s.settle());
  EXPECT_EQ(s.shown(), "new.gif");
  EXPECT_EQ(s.centre(), kGreen);
  EXPECT_EQ(s.gif().SteppedDelay(), 0) << "the GIF's own delays";
  std::filesystem::remove_all(folder);
  s.loop.advance(5000);
  ASSERT_TRUE(s.settle());
  EXPECT_EQ(s.gifs->showing(), Showing::Scene) << "a folder gone: the scene again";
  EXPECT_EQ(s.gif().FrameCount(), 15);
  EXPECT_EQ(&*s.form.controls().back(), &s.site());
  for (int i = 0; i < 4; ++i) {
    s.loop.advance(5000);
    ASSERT_TRUE(s.settle());
  }
  EXPECT_EQ(s.said, (std::vector<std::string>{"folder \"" + folder.string() + "\": no such folder",
                                              (dir / "missing.gif").string() + ": no such file"}))
      << "each said once";
}

TEST(UserGifs, ThePointerEndsTheSaverWhereverItIs) {
  TempDir dir;
  umbrex::Settings settings;
  settings.gifs = {dir.write("square.gif", Solid(100, 100, kGreen)).string()};
  {
    Saver s(settings);
    display::InputEvent down, up;
    down.type = display::InputEvent::Type::MouseDown;
    up.type = display::InputEvent::Type::MouseUp;
    down.x = up.x = 100;  // the bare window left of the fitted GIF
    down.y = up.y = 400;
    s.form.dispatch(down);
    s.form.dispatch(up);
    EXPECT_TRUE(s.form.ended()) << "a click on the bare window";
  }
  Saver s(settings);
  const std::pair<int, int> over[] = {{100, 400}, {500, 40}, {640, 60}, {800, 40}, {640, 360}, {1200, 700}};
  for (size_t i = 0; i < std::size(over); ++i) {
    EXPECT_FALSE(s.form.ended()) << i;
    display::InputEvent move;
    move.type = display::InputEvent::Type::MouseMove;
    move.x = over[i].first;
    move.y = over[i].second;
    s.form.dispatch(move);
  }
  EXPECT_TRUE(s.form.ended()) << "the sixth movement, over bare window, labels, picture and GIF alike";
}

// A download plays once it has arrived (the scene until then, and a line saying it is
// coming when it takes long); started again with the server gone, the saver plays the
// copy kept of it.
TEST(UserGifs, ADownloadPlaysAndItsKeptCopyPlaysOffline) {
  TempDir cache;
  net::Settings netSettings;
  netSettings.cacheDir = cache.path.string();
  const auto curl = std::make_shared<net::SystemDownloader>(netSettings);
  const auto previous = net::Downloader::install(curl);
  std::string address, missing;
  {
    test_support::BareHttpServer server;
    const std::vector<uint8_t> blue = Solid(16, 9, kBlue);
    server.route("/blue.gif", [&](test_support::BareHttpServer::Connection& c) {
      c.waitForRelease(std::chrono::seconds(10));
      c.reply(200, blue);
    });
    server.status("/gone.gif", 404);
    server.start();
    address = server.url("/blue.gif");
    missing = server.url("/gone.gif");
    umbrex::Settings settings;
    settings.gifs = {address};
    settings.changeEverySeconds = 1;
    Saver s(settings);
    s.loop.advance(2999);
    EXPECT_TRUE(s.said.empty()) << "a download that takes a moment is not said";
    s.loop.advance(2001);
    EXPECT_EQ(s.gifs->showing(), Showing::Scene) << "until it has arrived";
    EXPECT_EQ(s.said, (std::vector<std::string>{address + ": still downloading after 3 s; it shows once it has arrived"}))
        << "one that takes longer is said, once";
    EXPECT_EQ(s.gif().FrameCount(), 15);
    const size_t before = s.screen.centres.size();
    server.release();
    ASSERT_TRUE(s.waitFor([&] { return s.gifs->showing() == Showing::Gif; }));
    s.loop.advance(0);
    EXPECT_EQ(s.centre(), kBlue);
    for (size_t i = before; i < s.screen.centres.size(); ++i)
      EXPECT_EQ(s.screen.centres[i], kBlue) << "from the scene straight to the GIF, never the bare window";
    server.stop();
  }
  umbrex::Settings settings;
  settings.gifs = {missing, address};
  settings.changeEverySeconds = 3;
  Saver s(settings);
  ASSERT_TRUE(s.waitFor([&] { return s.gifs->showing() == Showing::Gif; }));
  EXPECT_EQ(s.centre(), kBlue) << "the kept copy";
  ASSERT_EQ(s.said.size(), 1u);
  EXPECT_EQ(s.said[0].rfind(missing + ": download failed: ", 0), 0u) << s.said[0];
  s.loop.advance(3000);  // the failed address is tried again, and said no more
  ASSERT_TRUE(s.waitFor([&] { return curl->activeTransfers() == 0; }));
  s.loop.advance(0);
  EXPECT_EQ(s.shown(), "blue.gif");
  EXPECT_EQ(s.said.size(), 1u);
  net::Downloader::install(previous);
}

}  // namespace
