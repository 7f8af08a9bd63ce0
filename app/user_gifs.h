// The user's own GIFs in place of the scene's animation. ucAniGIF1 plays them one after
// the other on the loop's timers, beneath the scene's pictures and labels, fitted or
// stretched to the window; while none of them can play, it plays the scene's own
// animation again, exactly as the scene has it.
//
// When the next one is due, a GIF in the middle of its pass plays on to the end of that
// pass, but for no longer than another interval: a long animation is not cut short by a
// short interval, and a very long one does not hold the change off for ever.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "anigif/decode/stream_parser.h"
#include "app/options.h"
#include "app/playlist.h"
#include "host/forms/forms.h"

namespace anigif {
class ucAniGIF;
}
namespace host::net {
class Downloader;
}

namespace umbrex {

class UserGifs {
 public:
  // `say` gives the user one line (stderr in the program): a GIF skipped and why, a
  // folder's problem. `seed` drives the random order. Nothing starts before Start().
  UserGifs(host::forms::Form& form, const Settings& settings, std::function<void(const std::string&)> say,
           uint32_t seed);
  ~UserGifs();
  UserGifs(const UserGifs&) = delete;
  UserGifs& operator=(const UserGifs&) = delete;

  // Once the window shows the scene: the first GIF, at once when it is a file, once
  // downloaded when it is an address (the scene plays until then).
  void Start();
  // Lays the animation out for the window's size, in place of the scene's full-screen
  // size: the window calls it whenever it lays itself out.
  void Place();

  // Files at least this large are read on a worker thread while what is on show plays
  // on: reading hundreds of megabytes takes seconds, and the loop must stay free for
  // the keys, clicks and pointer moves that end the saver. Smaller ones load at once.
  static inline int64_t readOffTheLoopFrom = int64_t{8} << 20;
  // A download that has not arrived after this long is said (one line through `say`).
  static inline int64_t downloadNoticeAfterMs = 3000;

  enum class Showing { Scene, Gif, Nothing };
  Showing showing() const { return showing_; }
  // The GIF on show (its path or address); "" when there is none.
  std::string onShow() const { return onShow_ ? onShow_->source : ""; }
  // A file is being read off the loop; it shows once read.
  bool reading() const { return reading_.has_value(); }
  // A change is under way: the folders being read, the next file looked for or read.
  // What was on show plays on meanwhile.
  bool changing() const { return listing_ || walk_.has_value() || reading(); }

 private:
  void Due();
  void BeginChange();
  void Listed(Listing listing);
  void TryNext();
  enum class Outcome { Shown, Failed, Reading };
  // `loadedBytes` grows by what a file loaded on the loop cost.
  Outcome ShowFile(const PlaylistEntry& entry, int64_t& loadedBytes);
  void StartReading(const PlaylistEntry& entry, int64_t size, int32_t widthPx, int32_t heightPx);
  // Runs `work` on the worker thread, and what it returns on the loop, unless the work
  // was stopped meanwhile. One at a time: a new one stops the one before.
  void OffTheLoop(std::function<std::function<void()>(const std::atomic<bool>& stop)> work);
  void StopWorker();
  void FileRead(const PlaylistEntry& entry, int32_t widthPx, int32_t heightPx, std::optional<anigif::ParsedGif> parsed,
                const std::string& why);
  void Download(const PlaylistEntry& entry);
  void Downloaded(float widthTwips, float heightTwips, bool& cancel);
  void DownloadFailed();
  void FinishDownload();
  void ShowScene();
  // Settings, stacking and place for a GIF of that size (twips), hidden until Reveal.
  void Prepare(double widthTwips, double heightTwips);
  void Reveal(const PlaylistEntry& entry);
  void PlaceFor(double widthTwips, double heightTwips);
  void Skip(const PlaylistEntry& entry, const std::string& why);
  void Arm(int64_t ms);
  int64_t Interval() const;
  void Post(void (UserGifs::*step)());

  host::forms::Form& form_;
  Settings settings_;
  std::function<void(const std::string&)> say_;
  Playlist playlist_;
  anigif::ucAniGIF* gif_ = nullptr;
  host::forms::Control* site_ = nullptr;
  const host::loop::WindowHandle timerWindow_;
  Showing showing_ = Showing::Scene;
  bool behind_ = false;  // stacked beneath the pictures and labels
  std::optional<PlaylistEntry> onShow_;
  std::optional<PlaylistEntry> position_;  // the last one tried: the next follows it
  std::optional<Playlist::Walk> walk_;     // the change's candidates still to try
  uint64_t walkSerial_ = 0;
  bool listing_ = false;                   // the folders are being read for a change
  std::optional<PlaylistEntry> downloading_;
  uint64_t downloadSerial_ = 0;
  bool waitingForPassEnd_ = false;
  std::set<std::string> said_;  // sources skipped with a message, until one plays
  // Why each address's last transfer went wrong, as the downloader said.
  std::shared_ptr<std::map<std::string, std::string>> transferNotes_;
  std::shared_ptr<host::net::Downloader> previousDownloader_;
  bool downloaderInstalled_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::optional<PlaylistEntry> reading_;  // the file the worker is reading
  uint64_t workSerial_ = 0;
  std::thread worker_;
  std::shared_ptr<std::atomic<bool>> stopWork_;
};

}  // namespace umbrex
