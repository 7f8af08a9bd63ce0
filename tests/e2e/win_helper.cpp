// win_helper: what the Windows end-to-end test cannot do from a shell, as a Windows
// program in the same Wine prefix as the saver.
//   win_helper preview SCR WIDTH HEIGHT
//       A window with a client area of WIDTH x HEIGHT starts SCR /p with its number, as
//       the Screen Saver Settings dialog does; prints "child=WxH" for the window the saver
//       makes in it, then closes and prints "ended=STATUS" (or "ended=running") for how
//       the saver ended within 5 s of it.
//   win_helper preview-picture WIDTH HEIGHT
//       The same in this process (Wine gives a child window of another process no pixels
//       of its own): the scene in a child of a window WIDTH x HEIGHT, read back from the
//       child after 1.5 s; prints what it holds and exits 0 when that is the whole scene
//       scaled down (the small picture's blue at the top centre, the animation's colours
//       at the sides).
//   win_helper settings SCR GIF SECONDS fit|stretch shuffle|no-shuffle
//       Starts SCR /c, fills its dialog in as a user would and presses OK; prints
//       "dialog=found" and "ended=STATUS".
// Exit status 0 when everything happened, 1 otherwise.
#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "anigif/core/ucAniGIF.h"
#include "app/UmbrexSS.h"
#include "app/scene.h"
#include "app/win32/resource.h"
#include "host/display/win32.h"
#include "host/forms/forms.h"
#include "host/loop/loop.h"

#include <windows.h>

namespace {

PROCESS_INFORMATION Start(const std::wstring& commandLine) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring line = commandLine;
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    std::printf("cannot start: error %lu\n", GetLastError());
    std::exit(1);
  }
  return pi;
}

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Waits up to `ms` for the process to end, pumping our own messages meanwhile.
std::string Ended(const PROCESS_INFORMATION& pi, DWORD ms) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < ms) {
    if (MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, 50, QS_ALLINPUT) == WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(pi.hProcess, &code);
      return std::to_string(code);
    }
    Pump();
  }
  TerminateProcess(pi.hProcess, 99);
  return "running";
}

std::wstring Quoted(const wchar_t* path) { return L"\"" + std::wstring(path) + L"\""; }

// A visible top-level window whose client area is width x height, as the settings
// panel's little monitor is to a saver given /p.
HWND PreviewHost(int width, int height) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"PreviewHost";
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  RegisterClassW(&wc);
  RECT r{0, 0, width, height};
  AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
  HWND host = CreateWindowW(L"PreviewHost", L"Preview host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, r.right - r.left,
                            r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
  return host;
}

int Preview(const wchar_t* scr, int width, int height) {
  HWND host = PreviewHost(width, height);
  RECT client{};
  GetClientRect(host, &client);
  const PROCESS_INFORMATION pi =
      Start(Quoted(scr) + L" /p " + std::to_wstring(reinterpret_cast<uintptr_t>(host)));
  HWND child = nullptr;
  for (DWORD start = GetTickCount(); !child && GetTickCount() - start < 15000; Sleep(20)) {
    Pump();
    child = GetWindow(host, GW_CHILD);
  }
  bool ok = child != nullptr;
  if (child) {
    Sleep(500);  // drawing a few frames in it
    RECT c{};
    GetClientRect(child, &c);
    std::printf("child=%ldx%ld host=%ldx%ld\n", c.right, c.bottom, client.right, client.bottom);
    ok = c.right == client.right && c.bottom == client.bottom;
  } else {
    std::printf("child=none\n");
  }
  DestroyWindow(host);
  const std::string ended = Ended(pi, 5000);
  std::printf("ended=%s\n", ended.c_str());
  return ok && ended == "0" ? 0 : 1;
}

// Colour of the child's pixel (x, y) as 0xRRGGBB, read through a DIB section.
struct ChildPixels {
  int width = 0, height = 0;
  std::vector<uint32_t> bgrx;
  uint32_t at(int x, int y) const { return bgrx[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFF; }
};

ChildPixels ReadChild(HWND child) {
  ChildPixels p;
  RECT c{};
  GetClientRect(child, &c);
  p.width = c.right;
  p.height = c.bottom;
  BITMAPINFO bi{};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), p.width, -p.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HDC screen = GetDC(child);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, dib);
  BitBlt(memory, 0, 0, p.width, p.height, screen, 0, 0, SRCCOPY);
  GdiFlush();
  p.bgrx.assign(static_cast<uint32_t*>(bits), static_cast<uint32_t*>(bits) + size_t(p.width) * size_t(p.height));
  SelectObject(memory, old);
  DeleteObject(dib);
  DeleteDC(memory);
  ReleaseDC(child, screen);
  return p;
}

bool Bluish(uint32_t rgb) {
  const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
  return b > r + 20 && b >= g;
}

int PreviewPicture(int width, int height) {
  HWND host = PreviewHost(width, height);
  host::loop::RealClock clock;
  host::loop::MessageLoop loop(clock);
  host::display::Win32Placement placement;
  placement.parent = reinterpret_cast<uintptr_t>(host);
  std::string error;
  auto display = host::display::CreateWin32Display(placement, &error);
  if (!display) {
    std::printf("display=none (%s)\n", error.c_str());
    return 1;
  }
  host::loop::SystemWallClock wallClock;
  anigif::ucAniGIF::Register();
  host::forms::Form form(umbrex::UmbrexSSDesign(), *display, loop);
  umbrex::UmbrexSS window(form, wallClock);
  window.FitSmallWindows();
  ChildPixels pixels;
  loop.setTimer(0x7FFF, 1, 1500, [&](host::loop::WindowHandle, uint32_t, intptr_t, uint32_t) {
    if (HWND child = GetWindow(host, GW_CHILD)) pixels = ReadChild(child);
    loop.quit(0);
  });
  form.load();
  if (!form.ended()) loop.run();
  if (pixels.width == 0) {
    std::printf("picture=none\n");
    return 1;
  }
  // The small picture is a dark blue at the top centre; the animation fills the sides,
  // so neither side is one flat colour.
  const uint32_t top = pixels.at(pixels.width / 2, pixels.height / 40 + 1);
  const uint32_t left = pixels.at(pixels.width / 20, pixels.height / 2), right = pixels.at(pixels.width * 19 / 20, pixels.height / 2);
  // A small window shows the scene laid out as the screen it is on (at least 800 x 450),
  // with the window's proportions, and scaled down, so the picture's 103 pixels take as
  // small a share of the width as on the screen; a cut-out of the full-size scene would
  // show them all.
  const int row = pixels.height / 40 + 1;
  int left0 = pixels.width / 2, right0 = pixels.width / 2;
  while (left0 > 0 && Bluish(pixels.at(left0 - 1, row))) --left0;
  while (right0 < pixels.width && Bluish(pixels.at(right0, row))) ++right0;
  const int blue = right0 - left0;

  const auto [screenWidth, screenHeight] = display->screenSizePx();
  const double scale = std::max(double(std::max(screenWidth, umbrex::UmbrexSS::kSmallestScreenWidthPx)) / width,
                                double(std::max(screenHeight, umbrex::UmbrexSS::kSmallestScreenHeightPx)) / height);
  const int wantBlue = int(103 / scale);
  int distinct = 0;
  for (int x = 0; x < pixels.width; x += 4) distinct += pixels.at(x, pixels.height * 9 / 10) != pixels.at(0, pixels.height * 9 / 10);
  std::printf("picture=%dx%d top=%06x left=%06x right=%06x varied=%d blue=%d (want about %d)\n", pixels.width,
              pixels.height, top, left, right, distinct, blue, wantBlue);
  const bool whole = pixels.width == width && pixels.height == height && Bluish(top) && left != 0 && right != 0 &&
                     distinct > pixels.width / 16 &&
                     blue >= wantBlue / 2 && blue <= wantBlue * 2;
  return whole ? 0 : 1;
}

int Settings(const wchar_t* scr, const wchar_t* gif, const wchar_t* seconds, bool stretch, bool shuffle) {
  const PROCESS_INFORMATION pi = Start(Quoted(scr) + L" /c");
  HWND dialog = nullptr;
  for (DWORD start = GetTickCount(); !dialog && GetTickCount() - start < 15000; Sleep(50))
    dialog = FindWindowW(L"#32770", L"Umbrex settings");
  std::printf("dialog=%s\n", dialog ? "found" : "none");
  if (!dialog) {
    std::printf("ended=%s\n", Ended(pi, 1000).c_str());
    return 1;
  }
  // The dialog is found as soon as it exists; it shows once it has filled itself in.
  for (DWORD start = GetTickCount(); !IsWindowVisible(dialog) && GetTickCount() - start < 5000; Sleep(50)) {
  }
  if (GetWindowLongW(GetDlgItem(dialog, IDC_PROBLEMS), GWL_STYLE) & WS_VISIBLE) {
    wchar_t problems[2048] = {};
    GetDlgItemTextW(dialog, IDC_PROBLEMS, problems, int(std::size(problems)));
    for (wchar_t& c : problems)
      if (c == L'\r' || c == L'\n') c = L' ';
    std::printf("problems=%ls\n", problems);
  }
  SetDlgItemTextW(dialog, IDC_GIF, gif);
  SetDlgItemTextW(dialog, IDC_FOLDER, L"");
  SetDlgItemTextW(dialog, IDC_EVERY, seconds);
  SendDlgItemMessageW(dialog, stretch ? IDC_STRETCH : IDC_FIT, BM_CLICK, 0, 0);
  const bool checked = SendDlgItemMessageW(dialog, IDC_SHUFFLE, BM_GETCHECK, 0, 0) == BST_CHECKED;
  if (checked != shuffle) SendDlgItemMessageW(dialog, IDC_SHUFFLE, BM_CLICK, 0, 0);
  // Posted: a dialog that refuses the values shows a message box and waits, and the test
  // must then see it still running rather than hang here.
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), LPARAM(GetDlgItem(dialog, IDOK)));
  const std::string ended = Ended(pi, 5000);
  std::printf("ended=%s\n", ended.c_str());
  return ended == "0" ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"preview" && argc == 5) return Preview(argv[2], _wtoi(argv[3]), _wtoi(argv[4]));
  if (command == L"preview-picture" && argc == 4) return PreviewPicture(_wtoi(argv[2]), _wtoi(argv[3]));
  if (command == L"settings" && argc == 7)
    return Settings(argv[2], argv[3], argv[4], std::wcscmp(argv[5], L"stretch") == 0,
                    std::wcscmp(argv[6], L"shuffle") == 0);
  std::fprintf(stderr, "usage: win_helper preview SCR WIDTH HEIGHT | preview-picture WIDTH HEIGHT | settings SCR GIF SECONDS fit|stretch shuffle|no-shuffle\n");
  return 2;
}
