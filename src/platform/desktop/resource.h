// The menus and dialog templates compiled in from res/*.rc, looked up by name.
// Texts are Windows-1252.  Internal to the desktop part.
#pragma once

#include <string>
#include <vector>

#include "platform/windows.h"

struct MenuItemResource {
    std::string text;
    int id;
};
struct ControlResource {
    std::string text;
    int id;
    std::string className;
    DWORD style;
    int x, y, cx, cy;  // dialog units
};
struct DialogResource {
    std::string caption;
    DWORD style;
    int x, y, cx, cy;  // dialog units
    std::vector<ControlResource> controls;
};

bool FindMenuResource(const char* name, std::vector<MenuItemResource>& items);
bool FindDialogResource(const char* name, DialogResource& dialog);
