// Start-up work that need not stand between the program and its first frame.
// Internal to the desktop part.
#pragma once

// Makes the application's style hand out the menu bar's and tool bars' extension
// icons unread, read from their files at first use.  A menu bar's extension
// button takes its icon when it is made, and that first image read loads every
// image-format plugin (SVG, GIF, ICO, JPEG and their libraries); the button shows
// only when the menus do not fit, which in the main window they always do.  The
// icon looks the same when drawn; every other icon is read as before.  To be
// called before the first widget is made.
void DeferStandardIcons();
