#include "app/win32/settings_dialog.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "app/config.h"
#include "app/config_write.h"
#include "app/options.h"
#include "app/win32/resource.h"
#include "app/win32/user_folders.h"
#include "host/files/utf16.h"

#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <shobjidl.h>
#include <wrl/client.h>

namespace umbrex::win32 {

namespace {

using Microsoft::WRL::ComPtr;

std::wstring Wide(const std::string& utf8) {
  const std::u16string w = host::files::Utf16FromUtf8(utf8);
  return std::wstring(w.begin(), w.end());
}

std::string Utf8(const std::wstring& wide) {
  return host::files::Utf8FromUtf16(std::u16string(wide.begin(), wide.end()));
}

std::wstring ItemText(HWND dialog, int id) {
  HWND item = GetDlgItem(dialog, id);
  std::wstring text(size_t(GetWindowTextLengthW(item)) + 1, L'\0');
  text.resize(size_t(GetWindowTextW(item, text.data(), int(text.size()))));
  return text;
}

// What the dialog edits and what it keeps: a configuration file may name more GIFs and
// folders than the dialog shows (written by hand); the dialog edits the first of each and
// writes the others back as they were, and keeps the file's other lines (comments, keys
// it does not know) where they are.
struct DialogState {
  Settings settings;
  std::filesystem::path path;
  std::string original;  // the file as read
  std::string problems;  // what is wrong with it, shown in the dialog
};

void Fill(HWND dialog, const Settings& s) {
  SetDlgItemTextW(dialog, IDC_GIF, s.gifs.empty() ? L"" : Wide(s.gifs.front()).c_str());
  SetDlgItemTextW(dialog, IDC_FOLDER, s.folders.empty() ? L"" : Wide(s.folders.front()).c_str());
  SetDlgItemTextW(dialog, IDC_EVERY, std::to_wstring(s.changeEverySeconds).c_str());
  CheckDlgButton(dialog, IDC_SHUFFLE, s.shuffle ? BST_CHECKED : BST_UNCHECKED);
  CheckRadioButton(dialog, IDC_FIT, IDC_STRETCH, s.scale == Scale::Stretch ? IDC_STRETCH : IDC_FIT);
  SendDlgItemMessageW(dialog, IDC_SCALING, CB_SETCURSEL, WPARAM(s.scaling), 0);
}

// The first entry of a list replaced by what the field holds (an empty field removes it).
void ReplaceFirst(std::vector<std::string>& list, const std::string& field) {
  if (!list.empty()) list.erase(list.begin());
  if (!field.empty()) list.insert(list.begin(), field);
}

// The settings as the fields give them; "" or what is wrong with them.
std::string Collect(HWND dialog, Settings& s) {
  ReplaceFirst(s.gifs, Utf8(ItemText(dialog, IDC_GIF)));
  ReplaceFirst(s.folders, Utf8(ItemText(dialog, IDC_FOLDER)));
  Given given;
  const std::string every = Utf8(ItemText(dialog, IDC_EVERY));
  if (std::string why = ApplySetting(s, given, "change-every", &every, "Change every"); !why.empty()) return why;
  s.shuffle = IsDlgButtonChecked(dialog, IDC_SHUFFLE) == BST_CHECKED;
  s.scale = IsDlgButtonChecked(dialog, IDC_STRETCH) == BST_CHECKED ? Scale::Stretch : Scale::Fit;
  const LRESULT scaling = SendDlgItemMessageW(dialog, IDC_SCALING, CB_GETCURSEL, 0, 0);
  if (scaling >= 0 && scaling <= LRESULT(Scaling::Smooth)) s.scaling = Scaling(scaling);
  return "";
}

// Written beside the file, then put in its place in one step: a reader sees the old file
// or the new one, and a full disk leaves the old one as it was.
std::string Write(const std::filesystem::path& path, const std::string& original, const Settings& s) {
  std::string text, why;
  if (!UpdateConfig(original, s, "\r\n", &text, &why)) return why;
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return "cannot make the folder " + Utf8(path.parent_path().wstring()) + ": " + ec.message();
  std::filesystem::path temporary = path;
  temporary += L".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
    out.flush();
    if (!out) {
      out.close();
      std::filesystem::remove(temporary, ec);
      return "cannot write " + Utf8(temporary.wstring());
    }
  }
  if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    std::filesystem::remove(temporary, ec);
    return "cannot replace " + Utf8(path.wstring()) + " (error " + std::to_string(error) + ")";
  }
  return "";
}

void BrowseGif(HWND dialog) {
  wchar_t file[32768] = {};
  const std::wstring current = ItemText(dialog, IDC_GIF);
  if (current.size() < std::size(file)) current.copy(file, current.size());
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = dialog;
  ofn.lpstrFilter = L"GIF images (*.gif)\0*.gif\0All files\0*.*\0";
  ofn.lpstrFile = file;
  ofn.nMaxFile = DWORD(std::size(file));
  ofn.lpstrTitle = L"A GIF to play";
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER;
  if (GetOpenFileNameW(&ofn)) SetDlgItemTextW(dialog, IDC_GIF, file);
}

void BrowseFolder(HWND dialog) {
  ComPtr<IFileOpenDialog> picker;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&picker)))) return;
  DWORD options = 0;
  picker->GetOptions(&options);
  picker->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  picker->SetTitle(L"A folder of GIFs to play");
  ComPtr<IShellItem> chosen;
  PWSTR path = nullptr;
  if (SUCCEEDED(picker->Show(dialog)) && SUCCEEDED(picker->GetResult(&chosen)) &&
      SUCCEEDED(chosen->GetDisplayName(SIGDN_FILESYSPATH, &path)) && path)
    SetDlgItemTextW(dialog, IDC_FOLDER, path);
  CoTaskMemFree(path);
}

void Complain(HWND dialog, const std::string& text) {
  MessageBoxW(dialog, Wide(text).c_str(), L"Umbrex settings", MB_OK | MB_ICONWARNING);
}

INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM w, LPARAM l) {
  auto* state = reinterpret_cast<DialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dialog, DWLP_USER, l);
      state = reinterpret_cast<DialogState*>(l);
      // In the order of Scaling's values.
      for (const wchar_t* choice : {L"Auto: pixel art sharp, photos smooth", L"Sharp: every pixel a block",
                                    L"Smooth: pixels blended"})
        SendDlgItemMessageW(dialog, IDC_SCALING, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(choice));
      Fill(dialog, state->settings);
      SendDlgItemMessageW(dialog, IDC_EVERY, EM_SETLIMITTEXT, 6, 0);
      SetDlgItemTextW(dialog, IDC_PROBLEMS, Wide(state->problems).c_str());
      ShowWindow(GetDlgItem(dialog, IDC_PROBLEMS), state->problems.empty() ? SW_HIDE : SW_SHOW);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(w)) {
        case IDC_GIF_BROWSE: BrowseGif(dialog); return TRUE;
        case IDC_FOLDER_BROWSE: BrowseFolder(dialog); return TRUE;
        case IDOK: {
          Settings s = state->settings;
          if (std::string why = Collect(dialog, s); !why.empty()) {
            Complain(dialog, why);
            SetFocus(GetDlgItem(dialog, IDC_EVERY));
            return TRUE;
          }
          if (std::string why = Write(state->path, state->original, s); !why.empty()) {
            Complain(dialog, why);
            return TRUE;
          }
          EndDialog(dialog, IDOK);
          return TRUE;
        }
        case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

int RunSettingsDialog(uint64_t owner, const std::function<void(const std::string&)>& say) {
  DialogState state;
  state.path = ConfigFilePath();
  if (state.path.empty()) {
    say("the user's application data folder cannot be found: the settings cannot be kept");
    return 1;
  }
  const ConfigFile file = ReadConfig(state.path, Utf8FromPath(ProfileFolder()));
  // Shown in the dialog, where the user is looking, rather than said: a bad value shows
  // as the default in its field, and OK writes the field's value in its place.
  for (const ConfigProblem& p : file.problems) {
    std::string line = p.line > 0 ? "Line " + std::to_string(p.line) + ": " : std::string();
    state.problems += line.append(p.message).append("\r\n");
  }
  if (!state.problems.empty())
    state.problems = Utf8FromPath(state.path) + " has problems; OK keeps the lines it cannot read and writes the " +
                     "settings shown here in place of the bad ones:\r\n" + state.problems;
  state.settings = file.settings;
  if (file.problems.empty() || file.problems.front().line > 0) {
    std::ifstream in(state.path, std::ios::binary);
    state.original.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The system's own look for the dialog's controls (version 6, as the manifest asks).
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  // The folder picker is a COM object of the shell.
  const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
  HWND parent = reinterpret_cast<HWND>(uintptr_t(owner));
  if (parent && !IsWindow(parent)) parent = nullptr;
  const INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_SETTINGS), parent, Proc,
                                         reinterpret_cast<LPARAM>(&state));
  if (com) CoUninitialize();
  if (result <= 0) {
    say("the settings dialog cannot be shown (error " + std::to_string(GetLastError()) + ")");
    return 1;
  }
  return 0;
}

}  // namespace umbrex::win32
