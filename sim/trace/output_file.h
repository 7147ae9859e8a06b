// A file a sink writes: opened before the run, locked (a regular file)
// against a second run writing it too, every write and the close checked. The first failure is
// kept as a one-line message naming the file; later writes are dropped.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sim::trace {

// The file cannot be opened, or another run holds it.
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class OutputFile {
public:
    // what names the output in messages ("wire log"). Throws OutputError.
    OutputFile(std::string what, std::string path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Only the run's thread writes a sink: the stream is used without its lock.
    void write(std::string_view text) {
        if (file_ != nullptr && ::fwrite_unlocked(text.data(), 1, text.size(), file_) != text.size()) fail();
    }
    void put(char c) {
        if (file_ != nullptr && ::fputc_unlocked(c, file_) == EOF) fail();
    }
    // Hands what is buffered to the system; false once anything failed.
    bool flush();
    // Flushes and closes; false once anything failed. Closing twice is harmless.
    bool close();

    bool failed() const { return !error_.empty(); }
    // "cannot write wire log w.csv: No space left on device"
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }
    const std::string& what() const { return what_; }

private:
    void fail();

    std::string what_;
    std::string path_;
    std::FILE* file_ = nullptr;
    std::string error_;
};

}  // namespace sim::trace
