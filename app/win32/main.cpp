// Umbrex.scr on Windows, started by the system with its screen-saver switches: /s shows the
// scene over every monitor, /p HWND shows it scaled down inside the Screen Saver Settings
// dialog's preview, /c (or nothing, as a double-click does) opens the settings dialog.
// The user's GIFs chosen there (%APPDATA%\Umbrex\umbrex.conf) play in place of the scene's
// animation, as on Linux.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "anigif/core/ucAniGIF.h"
#include "app/UmbrexSS.h"
#include "app/config.h"
#include "app/scene.h"
#include "app/switches.h"
#include "app/user_gifs.h"
#include "app/win32/settings_dialog.h"
#include "app/win32/user_folders.h"
#include "host/display/win32.h"
#include "host/error.h"
#include "host/files/utf16.h"
#include "host/forms/forms.h"

// After our own headers: <windows.h> defines macros named like the raster layer's constants.
#include <windows.h>

namespace {

std::wstring Wide(const std::string& utf8) {
  const std::u16string w = host::files::Utf16FromUtf8(utf8);
  return std::wstring(w.begin(), w.end());
}

std::string Utf8(const wchar_t* wide) {
  return host::files::Utf8FromUtf16(reinterpret_cast<const char16_t*>(wide));
}

// Messages go to the standard error of whoever started us when there is one (a console,
// a script, a test). The system starts the saver with none: then the settings dialog and a
// wrong argument, which a user asked for, show a message box, while the scene and its
// preview, which nobody watches for messages and which a box would stop (or hide behind
// a topmost window), append them to a log file instead.
bool toLog = false;

void AppendToLog(const std::string& line) {
  const std::filesystem::path path = umbrex::win32::LogFilePath();
  if (path.empty()) return;
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  // Past a megabyte the log starts again, so that a saver that runs for years with a
  // broken setting does not fill the disk.
  const bool restart = std::filesystem::file_size(path, ignored) > (uintmax_t(1) << 20);
  HANDLE file = CreateFileW(path.c_str(), restart ? GENERIC_WRITE : FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, restart ? CREATE_ALWAYS : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  SYSTEMTIME t{};
  GetLocalTime(&t);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u ", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond);
  const std::string text = stamp + line;
  DWORD written = 0;
  WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr);
  CloseHandle(file);
}

void Say(const std::string& text) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  const std::string line = "Umbrex.scr: " + text + "\r\n";
  DWORD written = 0;
  if (err && err != INVALID_HANDLE_VALUE && WriteFile(err, line.data(), DWORD(line.size()), &written, nullptr))
    return;
  if (toLog)
    AppendToLog(line);
  else
    MessageBoxW(nullptr, Wide(text).c_str(), L"Umbrex", MB_OK | MB_ICONERROR);
}

// Help and the version, which a user asked for. A windowed program has no console of its
// own: the text goes to standard output when it has one (a pipe or a file, as scripts
// and tests give it), else to the console of the program that started it (a command
// prompt, where it shows after the prompt, since the prompt does not wait for a windowed
// program), else into a message box (a shortcut or the Run dialog).
int Print(const std::string& text) {
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  DWORD written = 0;
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out && out != INVALID_HANDLE_VALUE && WriteFile(out, crlf.data(), DWORD(crlf.size()), &written, nullptr))
    return 0;
  if (AttachConsole(ATTACH_PARENT_PROCESS)) {
    HANDLE console = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    const bool shown = console != INVALID_HANDLE_VALUE &&
                       WriteFile(console, crlf.data(), DWORD(crlf.size()), &written, nullptr);
    if (console != INVALID_HANDLE_VALUE) CloseHandle(console);
    FreeConsole();
    if (shown) return 0;
  }
  MessageBoxW(nullptr, Wide(text).c_str(), L"Umbrex", MB_OK | MB_ICONINFORMATION);
  return 0;
}

// The configuration file's settings, its problems said, each once.
umbrex::Settings FileSettings() {
  const std::filesystem::path path = umbrex::win32::ConfigFilePath();
  if (path.empty()) return {};
  const umbrex::ConfigFile file = umbrex::ReadConfig(path, umbrex::Utf8FromPath(umbrex::win32::ProfileFolder()));
  const std::string where = umbrex::Utf8FromPath(path);
  for (const umbrex::ConfigProblem& p : file.problems) {
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) of "literal" + string&&.
    std::string line = where;
    if (p.line > 0) line.append(":").append(std::to_string(p.line));
    Say(line.append(": ").append(p.message));
  }
  return file.settings;
}

int RunScene(const umbrex::Switches& switches) {
  // The system may start the saver again while it shows (a second /s from a script or
  // the settings' Preview button): only the first one runs.
  HANDLE running = nullptr;
  if (switches.mode == umbrex::Switches::Mode::Show) {
    running = CreateMutexW(nullptr, FALSE, L"Local\\Umbrex.scr /s");
    if (running && GetLastError() == ERROR_ALREADY_EXISTS) {
      CloseHandle(running);
      return 0;
    }
  }
  const umbrex::Settings settings = FileSettings();
  host::loop::RealClock clock;
  host::loop::MessageLoop loop(clock);
  loop.setErrorSink([](const std::string& message) { Say(message); });
  std::string error;
  host::display::Win32Placement placement;
  placement.parent = uintptr_t(switches.window);
  auto display = host::display::CreateWin32Display(placement, &error);
  if (!display) {
    Say("cannot show the screen saver: " + error);
    return 1;
  }
  host::loop::SystemWallClock wallClock;
  anigif::ucAniGIF::Register();
  host::forms::Form form(umbrex::UmbrexSSDesign(), *display, loop);
  umbrex::UmbrexSS window(form, wallClock);
  if (switches.mode == umbrex::Switches::Mode::Preview) window.FitSmallWindows();
  std::unique_ptr<umbrex::UserGifs> gifs;
  if (settings.userGifs()) {
    gifs = std::make_unique<umbrex::UserGifs>(form, settings, Say, std::random_device{}());
    window.UseOwnAnimation({[&gifs] { gifs->Place(); }, [&gifs] { gifs->Start(); }});
  }
  int status = 0;
  try {
    form.load();
    if (!form.ended()) status = loop.run();
  } catch (...) {
    Say(host::DescribeCurrentException());
    status = 1;
  }
  if (running) CloseHandle(running);
  return status;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(Utf8(argv[i]));
  const umbrex::Switches switches = umbrex::ParseSwitches(args);
  toLog = switches.mode == umbrex::Switches::Mode::Preview || switches.mode == umbrex::Switches::Mode::Show;
  switch (switches.mode) {
    case umbrex::Switches::Mode::Error:
      Say(switches.error + "\n\n" + umbrex::SwitchesUsage());
      return 2;
    case umbrex::Switches::Mode::Help:
      return Print(umbrex::SwitchesHelp());
    case umbrex::Switches::Mode::Version:
      return Print(std::string("Umbrex.scr ") + UMBREX_VERSION + "\n");
    case umbrex::Switches::Mode::Configure:
      return umbrex::win32::RunSettingsDialog(switches.window, Say);
    case umbrex::Switches::Mode::Show:
    case umbrex::Switches::Mode::Preview:
      return RunScene(switches);
  }
  return 2;
}
