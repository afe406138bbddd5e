// Renders a synthetic upward fisheye photo with known gap fractions per
// ring x segment cell (photo/SyntheticPhoto.h), writes it as JPEG, PNG or
// TIFF (by the output's extension) and prints the known gap fractions.
//
//   make_fisheye_photo [OPTION...] OUTPUT.jpg|.png|.tif
//     --width=W --height=H       image size (640x480)
//     --depth=8|16               bits per sample (8; JPEG is always 8)
//     --mask=X,Y,R               the image circle (centred, min/2 - 2)
//     --lens=... --max-angle=... --from=... --to=... --rings=... --segments=...
//                                the cells, as the photo options take them
//     --random-state=N           the leaves and the gap fractions (1)
//     --quality=Q                JPEG quality (92)
//     --tiled --planar --grey    TIFF layout; --grey also for PNG and JPEG
//     --uncompressed             TIFF without deflate
//     --noise=LEVELS             sensor noise, as a camera's (0); with it
//                                each pixel is drawn once (no supersampling),
//                                so large photos render quickly
//     --downward                 a crop seen from above: brown soil for the
//                                sky, green leaves; with --facing=down the
//                                wedges turn as a map's compass, and the
//                                known cover of a cell is 1 - its gap
//     --north=... --facing=...   the compass of the wedges, as the photo
//                                options take them
//     --analyse                  instead: analyse OUTPUT (an existing photo)
//                                with the photo options and print its
//                                measurement file
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "photo/SyntheticPhoto.h"
#include "util/NumberText.h"

using namespace duroridu::photo;

namespace {

int Usage() {
  std::fprintf(
      stderr,
      "usage: make_fisheye_photo [--width=W] [--height=H] [--depth=8|16] [--mask=X,Y,R] "
      "[--lens=...] [--rings=...] [--segments=...] [--random-state=N] [--quality=Q] "
      "[--noise=LEVELS] [--tiled] [--planar] [--uncompressed] [--grey] [--downward] OUTPUT.jpg|.png|.tif\n"
      "       make_fisheye_photo --analyse [photo options] PHOTO\n");
  return 2;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

int Whole(const std::string& value) {
  char* end = nullptr;
  const long n = std::strtol(value.c_str(), &end, 10);
  if (value.empty() || *end || n < 1 || n > 65535)
    throw PhotoError("not a whole number from 1 to 65535: " + value);
  return static_cast<int>(n);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    SyntheticScene scene;
    TiffLayout layout;
    bool grey = false, analyse = false;
    int quality = 92;
    std::string output;
    for (int i = 1; i < argc; ++i) {
      const std::string a = argv[i];
      const auto eq = a.find('=');
      const std::string name = a.substr(0, eq), value = eq == std::string::npos ? "" : a.substr(eq + 1);
      if (a == "--help") {
        Usage();
        return 0;
      } else if (name == "--width") {
        scene.Width = Whole(value);
      } else if (name == "--height") {
        scene.Height = Whole(value);
      } else if (name == "--depth") {
        scene.BitDepth = value == "16" ? 16 : value == "8" ? 8 : throw PhotoError("--depth takes 8 or 16");
      } else if (name == "--random-state") {
        scene.RandomState = static_cast<unsigned>(Whole(value));
      } else if (name == "--quality") {
        quality = Whole(value);
      } else if (name == "--noise") {
        scene.Noise = Whole(value);
        scene.Supersampling = 1;
      } else if (a == "--uncompressed") {
        layout.Compressed = false;
      } else if (a == "--tiled") {
        layout.Tiled = true;
      } else if (a == "--planar") {
        layout.Planar = true;
      } else if (a == "--grey") {
        grey = layout.Grey = true;
      } else if (a == "--downward") {
        scene.Downward = true;
      } else if (a == "--analyse") {
        analyse = true;
      } else if (a.rfind("--", 0) == 0) {
        SetPhotoArgument(scene.Geometry, a);
        if (name == "--mask" && scene.Geometry.Mask == MaskKind::Given)
          scene.Mask = {scene.Geometry.MaskX, scene.Geometry.MaskY, scene.Geometry.MaskRadius};
      } else if (output.empty()) {
        output = a;
      } else {
        return Usage();
      }
    }
    if (output.empty()) return Usage();
    if (analyse) {
      const PhotoResult result = AnalysePhoto(output, scene.Geometry);
      std::fputs(MeasurementFileText(result).c_str(), stdout);
      for (const auto& warning : result.Warnings) std::fprintf(stderr, "warning: %s\n", warning.c_str());
      return 0;
    }
    ValidatePhotoSettings(scene.Geometry);
    if (EndsWith(output, ".jpg") || EndsWith(output, ".jpeg")) scene.BitDepth = 8;
    const SyntheticPhoto photo = RenderSyntheticPhoto(scene);
    if (EndsWith(output, ".jpg") || EndsWith(output, ".jpeg"))
      WriteJpeg(photo, output, quality, grey);
    else if (EndsWith(output, ".png"))
      WritePng(photo, output, grey);
    else if (EndsWith(output, ".tif") || EndsWith(output, ".tiff"))
      WriteTiff(photo, output, layout);
    else
      throw PhotoError(output + ": the name must end in .jpg, .png or .tif");
    // The known gap fractions, ring by ring, with the ring's angle.
    const auto rings = RingsOf(scene.Geometry);
    const int segments = scene.Geometry.Segments;
    std::printf("# known gap fractions of %s: one line per ring, angle then segments 1..%d\n", output.c_str(),
                segments);
    for (std::size_t r = 0; r < rings.size(); ++r) {
      std::string line = duroridu::FormatGeneral(rings[r].Angle, '.');
      for (int s = 0; s < segments; ++s)
        line += " " + duroridu::FormatGeneral(std::round(photo.Gaps[r * segments + s] * 1e6) / 1e6, '.');
      std::puts(line.c_str());
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_fisheye_photo: %s\n", e.what());
    return 1;
  }
}
