// A stand-in backend that records message boxes instead of showing them, passing
// every other call on to the Qt backend.
#pragma once

#include <string>
#include <vector>

#include "platform/backend.h"

struct RecordedBox {
    HWND owner;
    std::string text;
    bool hasCaption;
    std::string caption;
};

class BoxRecorder : public Backend {
public:
    BoxRecorder() : previous_(UseBackend(this)) {}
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
        return QtBackend().setCursor(cursor);
    }
    int getWindowText(HWND hwnd, LPSTR buffer, int size) override
    {
        return QtBackend().getWindowText(hwnd, buffer, size);
    }
    void setWindowText(HWND hwnd, LPCSTR text) override { QtBackend().setWindowText(hwnd, text); }

    std::vector<RecordedBox> boxes;
    std::vector<HCURSOR> cursors;  // every cursor set, in order

private:
    Backend* previous_;
};
