#pragma once

#include <QByteArray>
#include <QString>

namespace tarvik {

// Writes data to a new file beside path (mode 0600, synced), then renames it over path: a reader sees the
// old file or the whole new one, never half of it, and an interrupted write leaves no file under path.
bool WriteFileAtomically(const QString& path, const QByteArray& data, QString& error);

} // namespace tarvik
