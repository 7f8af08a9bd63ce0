// The downloader each platform makes when a program installed none (downloader.cpp:
// libcurl; downloader_win32.cpp: Windows). Inside the library only.
#pragma once

#include <memory>

#include "host/net/downloader.h"

namespace host::net {

std::shared_ptr<Downloader> MakeSystemDownloader();

}  // namespace host::net
