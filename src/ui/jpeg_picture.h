#pragma once
// JPEG pictures decoded by libjpeg itself rather than by Qt's image plugins.
//
// libjpeg reports a fault by calling its error handler, whose default ends the process. Ours jumps
// back out of the library (setjmp/longjmp, since a C++ exception must not unwind through C code)
// and the fault is raised as an Error. Warnings about corrupt data count as faults too: a picture
// that only decodes with parts made up is damaged.

#include <QByteArray>
#include <QImage>
#include <QString>

namespace pelmora::ui {

// The picture in `bytes` as an RGB image of its own size. Raises Error with libjpeg's message when
// the bytes are not a whole, sound JPEG picture.
QImage DecodeJpeg(const QByteArray& bytes);

// The JPEG picture in the file or resource at `path`. Raises Error when it cannot be read or
// decoded.
QImage LoadJpeg(const QString& path);

}  // namespace pelmora::ui
