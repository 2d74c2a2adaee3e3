# Precompiled headers: the heavy, stable headers that most translation units parse (Qt, GoogleTest, the
# standard library). Never the project's own headers, which change too often.
#
# A precompiled header is only used under the compile flags it was made with (gcc also rejects one made with
# -fPIC in a -fPIE compile, and -Winvalid-pch with -Werror turns that into an error), so one is made per kind
# of target and the others of that kind reuse it (REUSE_FROM): tarvik_core's for the widget-free libraries,
# tarvik_gui's for the window's library, and two for the test executables (tests/CMakeLists.txt).
# -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON builds without them, which shows a missing #include.
#
# ccache caches a compile that uses one only with CCACHE_SLOPPINESS=pch_defines,time_macros (the scripts set it).

set(TARVIK_PCH_STD
    <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <functional> <memory> <mutex> <optional>
    <string> <thread> <vector>)
set(TARVIK_PCH_QT_CORE
    <QByteArray> <QDir> <QFile> <QFileInfo> <QList> <QObject> <QString> <QStringList>)
set(TARVIK_PCH_QT_WIDGETS
    <QApplication> <QCheckBox> <QComboBox> <QDialog> <QLabel> <QLineEdit> <QPushButton> <QTableWidget>
    <QWidget>)
set(TARVIK_PCH_TEST
    <gtest/gtest.h> <QTemporaryDir> <QProcess>)
