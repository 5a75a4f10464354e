// The Qt backend: real modal message boxes, Qt's override cursor, and the text
// of real widgets.  Internal to the desktop part.
#pragma once

#include "platform/core/backend.h"

Backend& QtBackend();
