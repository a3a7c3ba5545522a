#include "ui/jpeg_picture.h"

#include <QFile>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <string>

#include <jpeglib.h>

#include "platform/errors.h"
#include "ui/text.h"

namespace pelmora::ui {
namespace {

// libjpeg's error manager with the place to jump back to and the message of the fault.
struct ErrorManager {
  jpeg_error_mgr pub;  // first, so that libjpeg's pointer to it is a pointer to the whole
  std::jmp_buf jump_back;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void OnError(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, errors->message);
  std::longjmp(errors->jump_back, 1);
}

void OnMessage(j_common_ptr cinfo, int level) {
  if (level < 0) OnError(cinfo);  // corrupt-data warning; trace messages (level >= 0) are dropped
}

// Everything libjpeg may jump out of happens here. Only trivially destructible objects live in
// this frame, so the jump leaves nothing undone; `image` belongs to the caller.
bool Decompress(jpeg_decompress_struct& cinfo, ErrorManager& errors, const QByteArray& bytes,
                QImage& image) {
  if (setjmp(errors.jump_back)) return false;
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;  // grey pictures too, so every row is RGB888
  jpeg_start_decompress(&cinfo);

  image = QImage(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height),
                 QImage::Format_RGB888);
  if (image.isNull()) {
    std::snprintf(errors.message, sizeof errors.message, "Out of memory");
    return false;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = image.scanLine(static_cast<int>(cinfo.output_scanline));
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  return true;
}

}  // namespace

QImage DecodeJpeg(const QByteArray& bytes) {
  jpeg_decompress_struct cinfo{};
  ErrorManager errors{};
  cinfo.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = OnError;
  errors.pub.emit_message = OnMessage;

  QImage image;
  const bool decoded = Decompress(cinfo, errors, bytes, image);
  jpeg_destroy_decompress(&cinfo);
  if (!decoded) throw Error(errors.message);
  return image;
}

QImage LoadJpeg(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw Error("Cannot open " + ToCp1252(path));
  return DecodeJpeg(file.readAll());
}

}  // namespace pelmora::ui
