// Modal dialogs from templates.  Internal to the desktop part.
#pragma once

// Windows of this class get a dialog's Escape and Enter from IsDialogMessage.
extern const char kDialogClassName[];
