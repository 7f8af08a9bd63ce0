// JPEG through the Windows Imaging Component.
#include "host/gdi/gdi.h"
#include "host/picture/jpeg.h"

#include <windows.h>
#include <wincodec.h>
#include <wrl/client.h>

#include "host/com_scope.h"

namespace host::picture {

namespace {

using Microsoft::WRL::ComPtr;
using host::ComScope;

}  // namespace

bool DecodeJpeg(const std::vector<uint8_t>& bytes, const std::function<uint8_t*(int width, int height)>& rowsFor) {
  if (bytes.empty() || bytes.size() > UINT32_MAX) return false;
  ComScope com;
  ComPtr<IWICImagingFactory> factory;
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  ComPtr<IWICBitmapSource> bgr;
  UINT w = 0, h = 0;
  // The JPEG decoder by name: the bytes were judged a JPEG by their first bytes, and no
  // other format's decoder is to take them.
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory))) ||
      FAILED(factory->CreateStream(&stream)) ||
      FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()), DWORD(bytes.size()))) ||
      FAILED(factory->CreateDecoder(GUID_ContainerFormatJpeg, nullptr, &decoder)) ||
      FAILED(decoder->Initialize(stream.Get(), WICDecodeMetadataCacheOnDemand)) ||
      FAILED(decoder->GetFrame(0, &frame)) || FAILED(frame->GetSize(&w, &h)) || w == 0 || h == 0 ||
      w > INT32_MAX || h > INT32_MAX ||
      FAILED(WICConvertBitmapSource(GUID_WICPixelFormat24bppBGR, frame.Get(), &bgr)))
    return false;
  const int64_t stride = gdi::DibStride(24, int64_t(w));
  if (stride <= 0 || uint64_t(stride) * h > UINT32_MAX) return false;
  uint8_t* bits = rowsFor(int(w), int(h));
  return bits && SUCCEEDED(bgr->CopyPixels(nullptr, UINT(stride), UINT(stride * h), bits));
}

}  // namespace host::picture
