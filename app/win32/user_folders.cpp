/*
 * Asks the shell for the user's known folders and builds the saver's paths under them; each
 * function gives an empty path when the shell returns none, rather than a relative path.
 */
#include "app/win32/user_folders.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace umbrex::win32 {

namespace {

std::filesystem::path KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::filesystem::path out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path) out = path;
  CoTaskMemFree(path);
  return out;
}

}  // namespace

std::filesystem::path ConfigFilePath() {
  const std::filesystem::path roaming = KnownFolder(FOLDERID_RoamingAppData);
  return roaming.empty() ? roaming : roaming / L"Umbrex" / L"umbrex.conf";
}

std::filesystem::path LogFilePath() {
  const std::filesystem::path local = KnownFolder(FOLDERID_LocalAppData);
  return local.empty() ? local : local / L"Umbrex" / L"umbrex.log";
}

std::filesystem::path ProfileFolder() { return KnownFolder(FOLDERID_Profile); }

}  // namespace umbrex::win32
