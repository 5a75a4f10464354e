// A stand-in backend that records message boxes instead of showing them, passing
// every other call on to the backend it replaces.
#pragma once

#include <string>
#include <vector>

#include "platform/core/backend.h"

struct RecordedBox {
    HWND owner;
    std::string text;
    bool hasCaption;
    std::string caption;
};

class BoxRecorder : public ForwardingBackend {
public:
    BoxRecorder() : ForwardingBackend(CurrentBackend()), previous_(UseBackend(this)) {}
    ~BoxRecorder() override { UseBackend(previous_); }
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    int messageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT) override
    {
        boxes.push_back({owner, text ? text : "", caption != nullptr, caption ? caption : ""});
        return IDOK;
    }
    HCURSOR setCursor(HCURSOR cursor) override
    {
        cursors.push_back(cursor);
        return ForwardingBackend::setCursor(cursor);
    }

    std::vector<RecordedBox> boxes;
    std::vector<HCURSOR> cursors;  // every cursor set, in order

private:
    Backend* previous_;
};
