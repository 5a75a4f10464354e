// The terminal a round of play runs on: keys read one at a time, without echo,
// and the terminal's own state given back on every way out: the end, a stop
// signal, Ctrl+\, and Ctrl+Z (taken again at fg).  Only while the process is in
// the terminal's foreground are its keys read or its state changed.
#pragma once

class RoundTerminal {
public:
    // What key() gives for Ctrl+Z: the caller quiets what it runs, then suspend().
    static constexpr int kSuspend = -1;

    RoundTerminal() = default;
    ~RoundTerminal() { close(); }
    RoundTerminal(const RoundTerminal&) = delete;
    RoundTerminal& operator=(const RoundTerminal&) = delete;

    // Takes the controlling terminal (else standard input, if it is one) for keys;
    // false, with nothing changed, when there is none.
    bool open();
    // Waits up to ms for a key: its byte, 0 for none, or kSuspend.
    int key(int ms);
    // Gives the terminal back and stops the process as Ctrl+Z would; once it is
    // continued, takes the terminal again.
    void suspend();
    // Gives the terminal back as it was found, and the signals their handlers.
    void close();

private:
    bool open_ = false;
};
