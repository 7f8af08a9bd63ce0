// Reads a PNG as RGBA rows: with libpng's simplified API, or on Windows (where there is
// no libpng build) with the platform's imaging codecs.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <wincodec.h>

#include "host/files/utf16.h"
#else
#include <png.h>
#endif

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

// width stays 0 on any failure, so ok() tells a read picture from none.
struct Rgba {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // RGBA, rows top to bottom
  bool ok() const { return width > 0; }
};

#ifdef _WIN32
inline Rgba ReadPng(const std::string& path) {
  Rgba out;
  // CoUninitialize below runs only when this call succeeded, keeping the two balanced.
  const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  IWICImagingFactory* factory = nullptr;
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  IWICBitmapSource* rgba = nullptr;
  const std::u16string wide = host::files::Utf16FromUtf8(path);
  UINT w = 0, h = 0;
  // Each step runs only if the one before succeeded; only frame 0 is read, converted to 32-bit
  // RGBA.
  if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory))) &&
      SUCCEEDED(factory->CreateDecoderFromFilename(reinterpret_cast<const wchar_t*>(wide.c_str()), nullptr,
                                                   GENERIC_READ, WICDecodeMetadataCacheOnDemand, &decoder)) &&
      SUCCEEDED(decoder->GetFrame(0, &frame)) &&
      SUCCEEDED(WICConvertBitmapSource(GUID_WICPixelFormat32bppRGBA, frame, &rgba)) &&
      SUCCEEDED(rgba->GetSize(&w, &h)) && w > 0 && h > 0) {
    out.pixels.resize(size_t(w) * h * 4);
    // Rows are packed at w * 4 bytes; on failure the buffer is emptied and width stays 0.
    if (SUCCEEDED(rgba->CopyPixels(nullptr, w * 4, UINT(out.pixels.size()), out.pixels.data()))) {
      out.width = int(w);
      out.height = int(h);
    } else {
      out.pixels.clear();
    }
  }
  // Released in reverse order of creation, skipping any never obtained.
  for (IUnknown* p : {static_cast<IUnknown*>(rgba), static_cast<IUnknown*>(frame), static_cast<IUnknown*>(decoder),
                      static_cast<IUnknown*>(factory)})
    if (p) p->Release();
  if (SUCCEEDED(init)) CoUninitialize();
  return out;
}
#else
inline Rgba ReadPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Rgba out;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  // Setting RGBA before sizing makes PNG_IMAGE_SIZE come to width x height x 4.
  image.format = PNG_FORMAT_RGBA;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  // Row stride 0 asks for packed rows top to bottom; a failed read gives an empty result.
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) return {};
  out.width = int(image.width);
  out.height = int(image.height);
  return out;
}
#endif

}  // namespace test_support
