#pragma once

// How the performer left the window: its place and size, kept in the user's
// settings beside the recent-file list.

#include <QByteArray>

class QMainWindow;

// The frame as it was when the program last closed; nothing happens without
// a saved one or with one that does not fit this screen.
void RestoreWindowGeometry(QMainWindow& frame);
void SaveWindowGeometry(const QMainWindow& frame);
