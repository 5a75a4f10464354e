// A stand-in backend that records message boxes and beeps instead of giving them,
// and the cursors set, passing every other call on to the backend it replaces.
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
    void beep() override { ++beeps; }

    // Exactly one box came, with text, the owner and no caption; then forgets it.
    void expectOneBox(const std::string& text, HWND owner = 0);
    // The wait cursor went up once and the cursor before it came back, also on
    // the screen; then forgets them.
    void expectCursorPutBack();
    // The texts of the boxes, in order, between lines of "--".
    std::string texts() const;

    std::vector<RecordedBox> boxes;
    std::vector<HCURSOR> cursors;  // every cursor set, in order
    int beeps = 0;

private:
    Backend* previous_;
};
