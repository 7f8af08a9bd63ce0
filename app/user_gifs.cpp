#include "app/user_gifs.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <new>
#include <system_error>

#include "anigif/core/ucAniGIF.h"
#include "anigif/decode/stream_parser.h"
#include "app/config.h"
#include "app/scene.h"
#include "host/error.h"
#include "host/files/files.h"
#include "host/files/open_file.h"
#include "host/net/downloader.h"

namespace umbrex {

namespace {

using host::net::Downloader;
using host::net::Notice;

constexpr const char* kAnimation = "ucAniGIF1";
constexpr intptr_t kChangeTimer = 1;
constexpr intptr_t kDownloadNoticeTimer = 2;
// A fresh control's floor under frame delays. The scene's own animation stores a
// higher one, and a fixed step, which would slow other GIFs down or even them out.
constexpr int32_t kOwnMinFrameDelayMs = 50;
// The control's own delayed decode: frame 1 on show first, the others just after.
constexpr int32_t kOwnDelayLoad = 1;
// The shortest download the control judges at all.
constexpr size_t kShortestGif = 15;
// How much of the search for the next GIF one task of the loop does before it lets the
// loop answer keys and draw: a folder may hold thousands of files that do not play.
constexpr int kCandidatesPerStep = 256;
constexpr int64_t kBytesLoadedPerStep = int64_t{16} << 20;

bool HasGifSignature(const unsigned char* b) {
  std::string s(reinterpret_cast<const char*>(b), 6);
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s == "gif87a" || s == "gif89a";
}

// What keeps a file from playing that shows before the control is given it, or "".
// `widthPx` and `heightPx` receive the logical screen its header gives.
std::string CheckFile(const std::string& source, int32_t* widthPx, int32_t* heightPx, int64_t* bytes) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path path = PathFromUtf8(source);
  const fs::file_status status = fs::status(path, ec);
  if (status.type() == fs::file_type::not_found) return "no such file";
  if (ec) return "cannot be read: " + ec.message();
  if (fs::is_directory(status)) return "is a folder, not a GIF (--folder plays the GIFs of a folder)";
  if (!fs::is_regular_file(status)) return "not a regular file";
  // What is judged is the file opened, which need not be the one looked at: opening
  // does not wait, whatever has taken the name's place since (a FIFO would wait for a
  // writer for ever).
  host::files::OpenFile file;
  int64_t size = 0;
  if (const host::files::ReadError e = file.Open(source, size); e != host::files::ReadError::None)
    return e == host::files::ReadError::NotRegular ? "not a regular file" : "cannot be read";
  if (size == 0) return "empty file, not a GIF";
  if (size >= (int64_t(1) << 31)) return "too large: files of 2 GiB or more are not played";
  *bytes = size;
  //  offset  0      6        8         10
  //          | GIF  | width  | height  | ...
  //          | 89a  | u16 LE | u16 LE  |
  unsigned char head[10] = {};
  const size_t got = file.ReadUpTo(head, sizeof head);
  if (got < 6 || !HasGifSignature(head)) return "not a GIF: it does not start with GIF87a or GIF89a";
  if (got < 10) return "damaged GIF: it ends within its header";
  *widthPx = head[6] | head[7] << 8;
  *heightPx = head[8] | head[9] << 8;
  if (int64_t(*widthPx) * *heightPx > anigif::ucAniGIF::canvasPixelBudget)
    return "too large: " + std::to_string(*widthPx) + " x " + std::to_string(*heightPx) + " pixels, over the limit of " +
           std::to_string(anigif::ucAniGIF::canvasPixelBudget) + " pixels";
  return "";
}

// The process's downloader, noting why each address's transfer went wrong: the control
// reports a failed download as an event without a reason.
class NotingDownloader : public Downloader {
 public:
  using Notes = std::map<std::string, std::string>;
  NotingDownloader(std::shared_ptr<Downloader> inner, std::shared_ptr<Notes> notes)
      : inner_(std::move(inner)), notes_(std::move(notes)) {}

  uint64_t start(const std::string& address, uint32_t options, host::loop::MessageLoop& loop, Sink sink) override {
    try {
      return inner_->start(address, options, loop, [notes = notes_, address, sink = std::move(sink)](Notice& n) {
        if (n.status == host::net::kStatusError) (*notes)[address] = "download failed: " + (n.error.empty() ? "the transfer failed" : n.error);
        if (n.kind == Notice::Kind::Complete) (*notes)[address] = WhyNotPlayed(n.value);
        sink(n);
      });
    } catch (const host::Error& e) {
      (*notes_)[address] = "download failed: " + e.description();
      throw;
    }
  }
  void cancel(uint64_t id) override { inner_->cancel(id); }

 private:
  // Said only if the control then refuses what arrived.
  static std::string WhyNotPlayed(const std::vector<uint8_t>& body) {
    if (body.size() < kShortestGif) return "not a GIF: the download is only " + std::to_string(body.size()) + " bytes long";
    if (!HasGifSignature(body.data())) return "not a GIF: it does not start with GIF87a or GIF89a";
    return "damaged GIF: no frame could be decoded";
  }
  std::shared_ptr<Downloader> inner_;
  std::shared_ptr<Notes> notes_;
};

}  // namespace

UserGifs::UserGifs(host::forms::Form& form, const Settings& settings, std::function<void(const std::string&)> say,
                   uint32_t seed)
    : form_(form), settings_(settings), say_(std::move(say)), playlist_(settings, seed),
      timerWindow_(host::forms::NewWindowHandle()),
      transferNotes_(std::make_shared<std::map<std::string, std::string>>()) {
  playlist_.onProblem = [this](const std::string& message) { say_(message); };
}

UserGifs::~UserGifs() {
  *alive_ = false;
  StopWorker();
  form_.loop().killTimer(timerWindow_, kChangeTimer);
  form_.loop().killTimer(timerWindow_, kDownloadNoticeTimer);
  if (gif_) {
    gif_->FrameChanged = nullptr;
    gif_->LoopsEnded = nullptr;
    gif_->RemoteLoadComplete = nullptr;
    gif_->RemoteLoadFailure = nullptr;
  }
  if (downloaderInstalled_) Downloader::install(previousDownloader_);
}

void UserGifs::Start() {
  gif_ = &host::forms::UserControlInstance<anigif::ucAniGIF>(form_, kAnimation);
  site_ = form_.control(kAnimation);
  // The end of a pass is the clock bringing frame 1 round again (the event names the
  // frame it leaves), or the loops running out.
  gif_->FrameChanged = [this](int32_t&, bool& viaTimer) {
    if (waitingForPassEnd_ && viaTimer && gif_->CurrentFrame() == 1) {
      waitingForPassEnd_ = false;
      Post(&UserGifs::BeginChange);
    }
  };
  gif_->LoopsEnded = [this] {
    if (!waitingForPassEnd_) return;
    waitingForPassEnd_ = false;
    Post(&UserGifs::BeginChange);
  };
  gif_->RemoteLoadComplete = [this](float width, float height, bool& Cancel) { Downloaded(width, height, Cancel); };
  gif_->RemoteLoadFailure = [this] { DownloadFailed(); };
  if (std::any_of(settings_.gifs.begin(), settings_.gifs.end(), IsAddress)) {
    previousDownloader_ = Downloader::install(std::make_shared<NotingDownloader>(Downloader::current(), transferNotes_));
    downloaderInstalled_ = true;
  }
  BeginChange();
}

void UserGifs::Post(void (UserGifs::*step)()) {
  form_.loop().post([this, step, alive = std::weak_ptr<bool>(alive_)] {
    if (auto a = alive.lock(); a && *a) (this->*step)();
  });
}

void UserGifs::Arm(int64_t ms) {
  form_.loop().setTimer(timerWindow_, kChangeTimer, uint32_t(ms), [this](host::loop::WindowHandle, uint32_t, intptr_t, uint32_t) {
    form_.loop().killTimer(timerWindow_, kChangeTimer);
    Due();
  });
}

int64_t UserGifs::Interval() const { return int64_t(settings_.changeEverySeconds) * 1000; }

void UserGifs::Due() {
  if (showing_ == Showing::Gif && !waitingForPassEnd_ && gif_->Action() == 1 && gif_->CurrentFrame() > 1) {
    waitingForPassEnd_ = true;
    Arm(Interval());
    return;
  }
  BeginChange();
}

// Given files and addresses alone are listed at once; folders are read off the loop, which
// may take a while for a large one.
void UserGifs::BeginChange() {
  form_.loop().killTimer(timerWindow_, kChangeTimer);
  waitingForPassEnd_ = false;
  StopWorker();
  walk_.reset();
  ++walkSerial_;
  if (settings_.folders.empty()) return Listed(Playlist::read(settings_));
  OffTheLoop([this, settings = settings_](const std::atomic<bool>& stop) -> std::function<void()> {
    Listing listing = Playlist::read(settings, &stop);
    return [this, listing = std::move(listing)]() mutable { Listed(std::move(listing)); };
  });
  listing_ = true;
}

void UserGifs::Listed(Listing listing) {
  listing_ = false;
  walk_ = playlist_.walk(position_ ? &*position_ : nullptr, std::move(listing));
  TryNext();
}

void UserGifs::TryNext() {
  form_.loop().killTimer(timerWindow_, kChangeTimer);
  waitingForPassEnd_ = false;
  if (!walk_) return BeginChange();
  int64_t loadedBytes = 0;
  for (int looked = 0;; ++looked) {
    if (looked == kCandidatesPerStep || loadedBytes >= kBytesLoadedPerStep) {
      // The rest from a task of its own: keys and the clock are answered in between.
      form_.loop().post([this, serial = walkSerial_, alive = std::weak_ptr<bool>(alive_)] {
        if (auto a = alive.lock(); a && *a && serial == walkSerial_ && walk_) TryNext();
      });
      return;
    }
    std::optional<PlaylistEntry> next = walk_->next();
    if (!next) return ShowScene();
    position_ = next;
    if (showing_ == Showing::Gif && onShow_ && next->source == onShow_->source) {
      // Nothing else to go on to: it plays on, from its start once its loops are used up.
      walk_.reset();
      if (gif_->Action() == 0) gif_->Action(4);
      return Arm(Interval());
    }
    if (next->remote) return Download(*next);
    switch (ShowFile(*next, loadedBytes)) {
      case Outcome::Shown: return Arm(Interval());
      case Outcome::Reading: return;
      case Outcome::Failed: break;
    }
  }
}

UserGifs::Outcome UserGifs::ShowFile(const PlaylistEntry& entry, int64_t& loadedBytes) {
  int32_t widthPx = 0, heightPx = 0;
  int64_t size = 0;
  if (std::string why = CheckFile(entry.source, &widthPx, &heightPx, &size); !why.empty()) {
    Skip(entry, why);
    return Outcome::Failed;
  }
  if (size >= readOffTheLoopFrom) {
    StartReading(entry, size, widthPx, heightPx);
    return Outcome::Reading;
  }
  const double tpp = form_.twipsPerPixel();
  Prepare(widthPx * tpp, heightPx * tpp);
  showing_ = Showing::Nothing;
  onShow_.reset();
  loadedBytes += size;
  if (!gif_->LoadAnimatedGIF_File(entry.source)) {
    Skip(entry, "damaged GIF: no frame could be decoded");
    return Outcome::Failed;
  }
  Reveal(entry);
  return Outcome::Shown;
}

void UserGifs::OffTheLoop(std::function<std::function<void()>(const std::atomic<bool>& stop)> work) {
  StopWorker();
  const uint64_t serial = ++workSerial_;
  stopWork_ = std::make_shared<std::atomic<bool>>(false);
  host::loop::MessageLoop& loop = form_.loop();
  worker_ = std::thread([this, &loop, work = std::move(work), serial, stop = stopWork_, alive = std::weak_ptr<bool>(alive_)] {
    std::function<void()> then = work(*stop);
    if (!then || stop->load()) return;
    // The destructor joins this thread before the loop can go, so posting is safe here.
    loop.post([this, serial, alive, then = std::move(then)] {
      if (auto a = alive.lock(); !a || !*a || serial != workSerial_) return;
      if (worker_.joinable()) worker_.join();
      then();
    });
  });
}

void UserGifs::StopWorker() {
  if (worker_.joinable()) {
    stopWork_->store(true);
    worker_.join();
  }
  reading_.reset();
  listing_ = false;
  ++workSerial_;  // whatever it posted is no longer wanted
}

// What is on show plays on meanwhile; only a read still wanted is shown.
void UserGifs::StartReading(const PlaylistEntry& entry, int64_t size, int32_t widthPx, int32_t heightPx) {
  OffTheLoop([this, entry, size, widthPx, heightPx](const std::atomic<bool>& stop) -> std::function<void()> {
    const host::files::HeadCheck gif{6, [](const uint8_t* head, size_t n) { return n >= 6 && HasGifSignature(head); }};
    host::files::ReadResult r;
    try {
      r = host::files::ReadWholeFile(entry.source, size + (int64_t{1} << 20), gif, &stop);
    } catch (const std::bad_alloc&) {
      r.error = host::files::ReadError::TooLarge;
    }
    if (r.error == host::files::ReadError::Stopped) return nullptr;
    if (!r.ok()) {
      return [this, entry, why = std::string("cannot be read: ") + host::files::Describe(r.error)] {
        FileRead(entry, 0, 0, std::nullopt, why);
      };
    }
    // The walk over the stream is done here too, and handed over with it: a stream can
    // take seconds to walk. One without a frame is told here, where it costs the control
    // nothing: the control would have put away what it shows to load it.
    anigif::ParsedGif parsed(std::move(r.bytes), &stop);
    if (stop.load()) return nullptr;
    const std::string why = parsed.frameCount() == 0 ? "damaged GIF: no frame could be decoded" : "";
    return [this, entry, widthPx, heightPx, parsed = std::move(parsed), why]() mutable {
      FileRead(entry, widthPx, heightPx, std::move(parsed), why);
    };
  });
  reading_ = entry;
}

void UserGifs::FileRead(const PlaylistEntry& entry, int32_t widthPx, int32_t heightPx,
                        std::optional<anigif::ParsedGif> parsed, const std::string& why) {
  reading_.reset();
  if (!why.empty()) {
    Skip(entry, why);
    return TryNext();
  }
  const double tpp = form_.twipsPerPixel();
  Prepare(widthPx * tpp, heightPx * tpp);
  showing_ = Showing::Nothing;
  onShow_.reset();
  if (!gif_->LoadAnimatedGIF_Parsed(std::move(*parsed))) {
    Skip(entry, "damaged GIF: no frame could be decoded");
    return TryNext();
  }
  Reveal(entry);
  Arm(Interval());
}

void UserGifs::Download(const PlaylistEntry& entry) {
  downloading_ = entry;
  const uint64_t serial = ++downloadSerial_;
  // What is on show stays on show while a download runs, and most take a moment; one that
  // takes longer is said, once, so that the user knows a GIF is coming.
  form_.loop().setTimer(timerWindow_, kDownloadNoticeTimer, uint32_t(downloadNoticeAfterMs),
                        [this, serial](host::loop::WindowHandle, uint32_t, intptr_t, uint32_t) {
                          form_.loop().killTimer(timerWindow_, kDownloadNoticeTimer);
                          if (downloading_ && serial == downloadSerial_)
                            say_(Printable(downloading_->source) + ": still downloading after " +
                                 std::to_string(downloadNoticeAfterMs / 1000) + " s; it shows once it has arrived");
                        });
  gif_->LoadAnimatedGIF_Remote(entry.source);
}

void UserGifs::Downloaded(float widthTwips, float heightTwips, bool& cancel) {
  // Only a download asked for now replaces what is on show.
  if (!downloading_) {
    cancel = true;
    return;
  }
  // The control loads what arrived as soon as this returns; it is shown after that,
  // from a task queued before the window's repaint of the hidden control, so that the
  // picture goes from the old GIF to the new one without the bare window between.
  const uint64_t serial = downloadSerial_;
  form_.loop().post([this, serial, alive = std::weak_ptr<bool>(alive_)] {
    if (auto a = alive.lock(); a && *a && serial == downloadSerial_) FinishDownload();
  });
  Prepare(widthTwips, heightTwips);
  showing_ = Showing::Nothing;
  onShow_.reset();
}

void UserGifs::FinishDownload() {
  if (!downloading_ || gif_->FrameCount() == 0) return;
  const PlaylistEntry entry = *downloading_;
  downloading_.reset();
  ++downloadSerial_;
  Reveal(entry);
  Arm(Interval());
}

void UserGifs::DownloadFailed() {
  if (!downloading_) return;
  const PlaylistEntry entry = *downloading_;
  downloading_.reset();
  ++downloadSerial_;
  const auto note = transferNotes_->find(entry.source);
  Skip(entry, note != transferNotes_->end() ? note->second : "download failed");
  // Raised inside the control's own calls (even inside LoadAnimatedGIF_Remote): the
  // next one is tried from the loop.
  Post(&UserGifs::TryNext);
}

void UserGifs::ShowScene() {
  walk_.reset();
  if (showing_ != Showing::Scene) {
    site_->setVisible(false);
    gif_->Stretch(1);
    gif_->SharpScaling(false);
    gif_->MinFrameDelay(SceneTiming::minFrameDelayMs);
    gif_->SteppedDelay(SceneTiming::steppedDelayMs);
    gif_->DelayAnimation(SceneTiming::delayLoad);
    if (behind_) site_->zOrder(0);
    behind_ = false;
    showing_ = Showing::Scene;
    onShow_.reset();
    Place();
    const std::vector<uint8_t> scene = SceneGif();
    gif_->LoadAnimatedGIF_Array(host::props::VariantArray::View(scene.data(), 1, {{0, uint32_t(scene.size())}}));
    site_->setVisible(true);
  }
  // Folders may fill and the network come back: looked at again after an interval.
  Arm(Interval());
}

void UserGifs::Prepare(double widthTwips, double heightTwips) {
  site_->setVisible(false);
  gif_->Stretch(settings_.scale == Scale::Stretch ? 2 : 1);
  gif_->MinFrameDelay(kOwnMinFrameDelayMs);
  gif_->SteppedDelay(0);
  gif_->DelayAnimation(kOwnDelayLoad);
  // Beneath the pictures and labels, which the scene's animation has clear areas for
  // and a user's GIF has not.
  if (!behind_) site_->zOrder(1);
  behind_ = true;
  PlaceFor(widthTwips, heightTwips);
}

void UserGifs::Reveal(const PlaylistEntry& entry) {
  showing_ = Showing::Gif;
  onShow_ = entry;
  said_.erase(entry.source);
  walk_.reset();
  PlaceFor(gif_->ActualWidth(), gif_->ActualHeight());
  site_->setVisible(true);
}

void UserGifs::Place() {
  if (!site_) site_ = form_.control(kAnimation);
  if (!site_) return;
  if (showing_ == Showing::Gif) return PlaceFor(gif_->ActualWidth(), gif_->ActualHeight());
  // The scene's own layout: the width, then the height, each reaching the control.
  if (site_->left() != 0 || site_->top() != 0) site_->move(0, 0, site_->width(), site_->height());
  site_->setWidth(form_.screenWidthTwips());
  site_->setHeight(form_.screenHeightTwips());
}

// Stretched, the animation covers the window. Fitted, it takes the largest centred
// rectangle of its own proportions, in whole pixels: an animation drawn through its
// canvas fills the whole control whenever it is scaled, so the control itself must have
// the animation's proportions.
void UserGifs::PlaceFor(double widthTwips, double heightTwips) {
  const int32_t screenW = form_.screenWidthTwips(), screenH = form_.screenHeightTwips();
  const double tpp = form_.twipsPerPixel();
  const double screenWPx = std::round(screenW / tpp), screenHPx = std::round(screenH / tpp);
  gif_->SharpScaling(SharpScaling(settings_.scaling, int32_t(std::lround(widthTwips / tpp)),
                                  int32_t(std::lround(heightTwips / tpp)), screenWPx, screenHPx));
  if (settings_.scale == Scale::Stretch || widthTwips <= 0 || heightTwips <= 0) {
    site_->move(0, 0, screenW, screenH);
    return;
  }
  const double scale = std::min(screenWPx / (widthTwips / tpp), screenHPx / (heightTwips / tpp));
  const double w = std::max(1.0, std::round(widthTwips / tpp * scale)), h = std::max(1.0, std::round(heightTwips / tpp * scale));
  const double left = std::floor((screenWPx - w) / 2), top = std::floor((screenHPx - h) / 2);
  site_->move(int32_t(std::lround(left * tpp)), int32_t(std::lround(top * tpp)), int32_t(std::lround(w * tpp)),
              int32_t(std::lround(h * tpp)));
}

void UserGifs::Skip(const PlaylistEntry& entry, const std::string& why) {
  playlist_.markBad(entry);
  if (said_.insert(entry.source).second) say_(Printable(entry.source) + ": " + why);
}

}  // namespace umbrex
