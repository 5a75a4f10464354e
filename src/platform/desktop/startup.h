// Start-up work that need not stand between the program and its first frame.
// Internal to the desktop part.
#pragma once

#include <thread>

// Makes the application's style hand out the menu bar's and tool bars' extension
// icons unread, read from their files at first use.  A menu bar's extension
// button takes its icon when it is made, and that first image read loads every
// image-format plugin (SVG, GIF, ICO, JPEG and their libraries); the button shows
// only when the menus do not fit, which in the main window they always do.  The
// icon looks the same when drawn; every other icon is read as before.  To be
// called before the first widget is made.
void DeferStandardIcons();

// Starts reading the font configuration (fontconfig's FcInit) on a thread of its
// own, to be joined once Qt has started.  The main window cannot be sized before
// its menu bar is measured, and the first measurement makes Qt read it: dozens of
// XML files and the font caches, the longest step on the way to the window.  The
// read needs no display, so it runs while Qt connects to one.  No thread when Qt
// has no fontconfig.
std::jthread ReadFontConfiguration();

// Keeps a thread off the processor the caller runs on, when the process may use
// another.  A new thread may start on its maker's processor (here it did) and
// share it until the scheduler moves one of them.  Beside the font reader, Qt's
// start, which waits on the X server again and again, then took 4 ms longer: the
// reader had the processor whenever a wait ended.
void KeepOffThisProcessor(std::jthread& thread);
