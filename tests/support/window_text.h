// The text a window shows, read as the program reads it: through GetWindowText.
#pragma once

#include <string>

#include "platform/windows.h"

std::string WindowText(HWND hwnd);
