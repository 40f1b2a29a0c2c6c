#pragma once
// The clipboard's picture asked of its owner over X11 by the program itself,
// with a time limit, instead of through Qt, which waits five seconds for
// each of its many requests with the windows frozen.
#include <QByteArray>
#include <QStringList>
#include <optional>

namespace fx {

// The bytes of the clipboard in the first of `types` (MIME types, in order
// of preference) that its owner offers; empty where there is no owner or it
// offers none of them. Raises RuntimeError when the owner gives no answer
// for `timeoutMs` milliseconds, or more bytes than `maxBytes`. None where the
// program does not run on X11.
std::optional<QByteArray> x11ClipboardBytes(const QStringList& types, int timeoutMs, qint64 maxBytes);

}  // namespace fx
