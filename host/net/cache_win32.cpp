// The body cache's files on Windows, by UTF-16 paths. A temporary file is held by its
// writer's handle, opened without sharing deletion: while it is open, DeleteFileW fails for
// everyone, this process included, so a tidy's delete is its own test of "abandoned". The
// same handle, opened with DELETE access, renames the file over the copy when it is kept.
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "host/files/utf16.h"
#include "host/net/cache_files.h"
#include "host/net/downloader.h"

// After our own headers: <windows.h> defines macros named like the loop's constants.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace host::net {

namespace {

std::wstring Wide(const std::string& utf8) {
  const std::u16string w = files::Utf16FromUtf8(utf8);
  return std::wstring(w.begin(), w.end());
}

std::string Narrow(const wchar_t* wide) {
  const std::wstring_view w(wide);
  return files::Utf8FromUtf16(std::u16string(w.begin(), w.end()));
}

HANDLE AsHandle(cache_files::FileHandle file) { return reinterpret_cast<HANDLE>(file); }

}  // namespace

std::string CacheFolder(const Settings& settings) {
  if (!settings.cacheDir.empty()) return settings.cacheDir;
  // Local, not roaming: a cache has no business following the user from machine to machine.
  PWSTR local = nullptr;
  std::string folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &local)) && local)
    folder = Narrow(local) + "\\Umbrex\\cache";
  CoTaskMemFree(local);
  return folder;
}

namespace cache_files {

// Every folder on the way is attempted; the drive, a share's server and folders that are
// there already refuse, and only the last one's presence counts. A folder made under
// %LOCALAPPDATA% takes its parent's permissions, which give it to the user alone.
bool MakeFolders(const std::string& folder) {
  if (folder.empty()) return false;
  const std::wstring wide = Wide(folder);
  for (size_t i = 1; i <= wide.size(); ++i) {
    if (i != wide.size() && wide[i] != L'\\' && wide[i] != L'/') continue;
    CreateDirectoryW(wide.substr(0, i).c_str(), nullptr);
  }
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

FileHandle CreateHeld(const std::string& target, std::string& temp) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = target + ".";
    for (int i = 0; i < 6; ++i) temp += kLetters[random() % (sizeof kLetters - 1)];
    // CREATE_NEW: made and opened in one step, so that no tidy ever finds it unheld.
    const HANDLE file = CreateFileW(Wide(temp).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return reinterpret_cast<FileHandle>(file);
    // Taken, or a name whose deletion is still pending: another name. Anything else
    // (no folder, no room, no right) another name does not mend.
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED) break;
  }
  temp.clear();
  return kNoFile;
}

bool WriteAll(FileHandle file, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    const DWORD chunk = DWORD(std::min<size_t>(n, size_t(1) << 30));
    DWORD written = 0;
    if (!WriteFile(AsHandle(file), p, chunk, &written, nullptr) || written == 0) return false;
    p += written;
    n -= written;
  }
  return true;
}

bool Flush(FileHandle file) { return FlushFileBuffers(AsHandle(file)) != 0; }

// The rename goes through the writer's own handle, so that the file is never unheld
// under its temporary name. The hold is released after it: on the copy, it would keep a
// later body from replacing this one. A copy that a reader has open at that moment is not
// replaced (the system keeps a file in use, shared deletion or not): the keep fails and
// the previous copy stays, as after any failed keep.
bool Replace(FileHandle& file, const std::string& temp, const std::string& target) {
  const std::wstring to = Wide(target);
  // FILE_RENAME_INFO ends in the first character of the name; the rest follows it, with
  // room for a terminating NUL.
  std::vector<uint8_t> buffer(sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = DWORD(to.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, to.c_str(), to.size() * sizeof(wchar_t));
  bool replaced = false;
  if (file != kNoFile)
    replaced = SetFileInformationByHandle(AsHandle(file), FileRenameInfo, info, DWORD(buffer.size())) != 0;
  Release(file);
  file = kNoFile;
  // Where renaming by handle is not supported, by name: a tidy that finds the file in
  // the moment between finds it whole and removes it, and this keep fails cleanly.
  if (!replaced)
    replaced = MoveFileExW(Wide(temp).c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  return replaced;
}

// Marked for deletion through the writer's handle, the file goes when the handle closes,
// with no moment in which someone else could find it unheld.
static bool MarkForDeletion(FileHandle file) {
  FILE_DISPOSITION_INFO dispose{};
  dispose.DeleteFile = TRUE;
  return file != kNoFile && SetFileInformationByHandle(AsHandle(file), FileDispositionInfo, &dispose, sizeof dispose) != 0;
}

void Discard(FileHandle file, const std::string& temp) {
  const bool marked = MarkForDeletion(file);
  Release(file);
  if (!marked && !temp.empty()) DeleteFileW(Wide(temp).c_str());
}

// The file goes when its holder closes it, or when the process ends, whichever comes first.
void Abandon(FileHandle file, const std::string& temp) {
  if (!MarkForDeletion(file)) DeleteFileW(Wide(temp).c_str());
}

void Release(FileHandle file) {
  if (file != kNoFile) CloseHandle(AsHandle(file));
}

void MarkUsed(const std::string& path) {
  const HANDLE file = CreateFileW(Wide(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  SetFileTime(file, nullptr, &now, &now);
  CloseHandle(file);
}

struct Folder::State {
  std::wstring prefix;  // the folder's path and a separator
  HANDLE find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW data{};
  bool pending = false;  // `data` holds an entry next() has not returned yet
};

Folder::Folder(const std::string& path) : state_(std::make_unique<State>()) {
  if (path.empty()) return;
  state_->prefix = Wide(path) + L"\\";
  state_->find = FindFirstFileExW((state_->prefix + L"*").c_str(), FindExInfoBasic, &state_->data,
                                  FindExSearchNameMatch, nullptr, 0);
  state_->pending = state_->find != INVALID_HANDLE_VALUE;
}

Folder::~Folder() {
  if (state_->find != INVALID_HANDLE_VALUE) FindClose(state_->find);
}

bool Folder::opened() const { return state_->find != INVALID_HANDLE_VALUE; }

bool Folder::next(Entry& entry) {
  if (state_->find == INVALID_HANDLE_VALUE) return false;
  for (;;) {
    if (!state_->pending && !FindNextFileW(state_->find, &state_->data)) return false;
    state_->pending = false;
    const WIN32_FIND_DATAW& d = state_->data;
    if (d.cFileName[0] == L'.' && (d.cFileName[1] == 0 || (d.cFileName[1] == L'.' && d.cFileName[2] == 0))) continue;
    entry.name = Narrow(d.cFileName);
    entry.regular = !(d.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE));
    entry.bytes = int64_t(uint64_t(d.nFileSizeHigh) << 32 | d.nFileSizeLow);
    entry.used = int64_t(uint64_t(d.ftLastWriteTime.dwHighDateTime) << 32 | d.ftLastWriteTime.dwLowDateTime);
    return true;
  }
}

// Its writer's handle refuses the delete while the writer lives; once it has gone, by an
// end or a crash, the file is as free as any other.
void Folder::removeIfAbandoned(const std::string& name) { remove(name); }

bool Folder::remove(const std::string& name) { return DeleteFileW((state_->prefix + Wide(name)).c_str()) != 0; }

}  // namespace cache_files
}  // namespace host::net
