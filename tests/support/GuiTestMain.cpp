#include <QApplication>
#include <gtest/gtest.h>

// Widgets need a QApplication for the whole run; the platform comes from QT_QPA_PLATFORM (offscreen in
// CTest).
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
