#pragma once

#include "device/DeviceApi.h"

#include <QString>

namespace tarvik {

// What both front ends say when the device library cannot be loaded.
QString LoadLibraryFailedText();

// Loads the device library for either front end. A name with a folder in it is loaded as given; a bare name
// (the maker's libKorrin.so by default) is taken from executableDir when it lies there, else from the
// loader's path. False when it could not be loaded; library.LastError() says why.
bool LoadDeviceLibrary(DeviceLibrary& library, const QString& executableDir,
                       const QString& name = QString::fromLatin1(DeviceLibrary::kDefaultName));

} // namespace tarvik
