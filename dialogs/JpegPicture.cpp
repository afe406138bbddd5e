#include "dialogs/JpegPicture.h"

// jpeglib.h needs FILE and size_t declared before it.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include <climits>

namespace duroridu {

namespace {

int decodeCount = 0;

// Far more than the About box needs; a damaged header may claim up to
// 65500 x 65500 pixels.
constexpr long long kMaxPixels = 16LL * 1024 * 1024;

// libjpeg reports errors through error_exit, whose default ends the process.
// Ours jumps back into RunDecompressor instead. libjpeg is C code, so an
// exception must not pass through it: longjmp is its documented way out.
struct ErrorManager {
  jpeg_error_mgr Public;  // first member: libjpeg only sees this part
  std::jmp_buf Escape;
};

void ErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->Escape, 1);
}

// A warning (level -1) means corrupt data, such as a stream that ends too
// early. libjpeg would go on and fill the rest with grey; we stop instead.
// Trace messages (level 0 and up) are ignored.
void EmitMessage(j_common_ptr cinfo, int level) {
  if (level < 0) ErrorExit(cinfo);
}

void OutputMessage(j_common_ptr) {}  // nothing is written to stderr

// Reads the header and, when `pixels` is given, decodes the stream into it:
// `height` rows of `stride` bytes, each row `width` RGB triples. The frame
// must then be exactly `width` x `height`. Fills `header` in both cases.
//
// Nothing with a destructor lives in this frame, and nothing that changes
// after setjmp is read after the jump, so longjmp back to it is safe.
bool RunDecompressor(const unsigned char* data, unsigned long size, TJpegHeader* header,
                     unsigned char* pixels, std::size_t stride, int width, int height) {
  jpeg_decompress_struct cinfo;
  ErrorManager errors;
  std::memset(&cinfo, 0, sizeof cinfo);  // jpeg_destroy_decompress is safe on it
  cinfo.err = jpeg_std_error(&errors.Public);
  errors.Public.error_exit = ErrorExit;
  errors.Public.emit_message = EmitMessage;
  errors.Public.output_message = OutputMessage;
  if (setjmp(errors.Escape)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, size);
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || cinfo.num_components != 3 ||
      cinfo.data_precision != 8) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  header->Width = static_cast<int>(cinfo.image_width);
  header->Height = static_cast<int>(cinfo.image_height);
  if (!pixels) {
    jpeg_destroy_decompress(&cinfo);
    return true;
  }
  if (header->Width != width || header->Height != height) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_components != 3 || static_cast<int>(cinfo.output_width) != width ||
      static_cast<int>(cinfo.output_height) != height) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pixels + static_cast<std::size_t>(cinfo.output_scanline) * stride;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

bool Usable(const unsigned char* data, std::size_t size) {
  return data && size > 0 && size <= ULONG_MAX;
}

}  // namespace

std::optional<TJpegHeader> ReadJpegHeader(const unsigned char* data, std::size_t size) {
  TJpegHeader header;
  if (!Usable(data, size) ||
      !RunDecompressor(data, static_cast<unsigned long>(size), &header, nullptr, 0, 0, 0))
    return std::nullopt;
  return header;
}

QImage DecodeJpeg(const unsigned char* data, std::size_t size) {
  ++decodeCount;
  const std::optional<TJpegHeader> header = ReadJpegHeader(data, size);
  if (!header || static_cast<long long>(header->Width) * header->Height > kMaxPixels) return {};
  QImage image(header->Width, header->Height, QImage::Format_RGB888);
  if (image.isNull()) return {};
  TJpegHeader decoded;
  if (!RunDecompressor(data, static_cast<unsigned long>(size), &decoded, image.bits(),
                       static_cast<std::size_t>(image.bytesPerLine()), header->Width, header->Height))
    return {};
  return image;
}

int JpegDecodeCount() {
  return decodeCount;
}

}  // namespace duroridu
