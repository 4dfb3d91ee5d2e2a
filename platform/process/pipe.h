#pragma once

namespace platform {

// A pipe whose ends are closed on exec (a child gets only what it is given) and when the pipe
// goes away.
class Pipe {
  public:
    Pipe();  // on failure both ends are -1 and errno tells why
    ~Pipe();
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    bool valid() const { return ends_[0] >= 0; }
    int readEnd() const { return ends_[0]; }
    int writeEnd() const { return ends_[1]; }
    void closeRead() { close(ends_[0]); }
    void closeWrite() { close(ends_[1]); }
    // Hand an end over to a caller that closes it.
    int releaseRead();
    int releaseWrite();

  private:
    static void close(int& end);
    int ends_[2];
};

}  // namespace platform
