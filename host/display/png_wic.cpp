// PNG files through the Windows Imaging Component.
#include <vector>

#include "host/display/display.h"
#include "host/files/utf16.h"

#include <windows.h>
#include <wincodec.h>
#include <wrl/client.h>

#include "host/com_scope.h"

namespace host::display {

namespace {

using Microsoft::WRL::ComPtr;
using host::ComScope;

}  // namespace

bool WritePng(const std::string& path, const uint32_t* pixels, int width, int height) {
  // Zero or negative sizes are refused before COM is started.
  if (width <= 0 || height <= 0) return false;
  ComScope com;
  ComPtr<IWICImagingFactory> factory;
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapEncoder> encoder;
  ComPtr<IWICBitmapFrameEncode> frame;
  const std::u16string wide = files::Utf16FromUtf8(path);
  // Any failed step returns false; the ComPtrs release whatever was created so far.
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory))) ||
      FAILED(factory->CreateStream(&stream)) ||
      FAILED(stream->InitializeFromFilename(reinterpret_cast<LPCWSTR>(wide.c_str()), GENERIC_WRITE)) ||
      FAILED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) ||
      FAILED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)) ||
      FAILED(encoder->CreateNewFrame(&frame, nullptr)) || FAILED(frame->Initialize(nullptr)) ||
      FAILED(frame->SetSize(UINT(width), UINT(height))))
    return false;
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  // The encoder may substitute a format of its own; anything other than 24-bit BGR is refused,
  // since the rows below are built in that layout.
  if (FAILED(frame->SetPixelFormat(&format)) || format != GUID_WICPixelFormat24bppBGR) return false;
  // Rows are padded to a multiple of 4 bytes: width 5 gives 15 bytes, rounded to 16.
  const UINT stride = (UINT(width) * 3 + 3) & ~3u;
  std::vector<BYTE> rows(size_t(stride) * size_t(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t p = pixels[size_t(y) * size_t(width) + size_t(x)];
      BYTE* out = &rows[size_t(y) * stride + size_t(x) * 3];
      // BGR order: the low byte (blue) comes first.
      out[0] = BYTE(p);
      out[1] = BYTE(p >> 8);
      out[2] = BYTE(p >> 16);
    }
  // Both the frame and the encoder must commit for the file to be complete.
  return SUCCEEDED(frame->WritePixels(UINT(height), stride, UINT(rows.size()), rows.data())) &&
         SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
}

}  // namespace host::display
