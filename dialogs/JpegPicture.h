// Decoding the About box picture, a JPEG stream held in memory, with
// libjpeg. A damaged stream never ends the program: it gives no picture.
#pragma once

#include <QImage>

#include <cstddef>
#include <optional>

namespace duroridu {

struct TJpegHeader {
  int Width = 0;
  int Height = 0;
};

// Reads the header of the stream (the frame size). No value when the stream is not a readable JPEG stream.
std::optional<TJpegHeader> ReadJpegHeader(const unsigned char* data, std::size_t size);

// Decodes the whole stream into a picture of 24-bit colour
// (QImage::Format_RGB888). A null image when libjpeg reports an error or a
// warning (corrupt data, a premature end of the stream: libjpeg would fill
// the missing part with grey), when the stream is not 8-bit three-component
// colour, or when the frame is implausibly large.
QImage DecodeJpeg(const unsigned char* data, std::size_t size);

// How many times DecodeJpeg has run in this process.
int JpegDecodeCount();

}  // namespace duroridu
