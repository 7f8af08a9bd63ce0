// JPEG through libjpeg-turbo.
#include <turbojpeg.h>

#include "host/gdi/gdi.h"
#include "host/picture/jpeg.h"

namespace host::picture {

// Decodes a JPEG with libjpeg-turbo: it reads the header for width and height, asks rowsFor for
// memory of that size, then decompresses into it as BGR rows spaced by the 24-bit DIB stride. It
// returns false when the handle, header, size, memory or decompression fails, and once created the
// handle is destroyed on every path.
bool DecodeJpeg(const std::vector<uint8_t>& bytes, const std::function<uint8_t*(int width, int height)>& rowsFor) {
  tjhandle tj = tjInitDecompress();
  if (!tj) return false;
  bool ok = false;
  int w = 0, h = 0, subsampling = 0, colorspace = 0;
  auto* data = const_cast<unsigned char*>(bytes.data());
  if (tjDecompressHeader3(tj, data, static_cast<unsigned long>(bytes.size()), &w, &h, &subsampling, &colorspace) == 0 &&
      w > 0 && h > 0) {
    uint8_t* bits = rowsFor(w, h);
    ok = bits && tjDecompress2(tj, data, static_cast<unsigned long>(bytes.size()), bits, w,
                               int(gdi::DibStride(24, w)), h, TJPF_BGR, 0) == 0;
  }
  tjDestroy(tj);
  return ok;
}

}  // namespace host::picture
