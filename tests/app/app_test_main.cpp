// The Qt application every test of the window runs in: offscreen, with its
// settings in a temporary folder and only virtual MIDI devices.

#include "platform/midi/virtual_midi.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QTemporaryDir settings;
    if (!settings.isValid()) return 1;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    platform::virtual_midi::useOnlyVirtualDevices();
    return RUN_ALL_TESTS();
}
