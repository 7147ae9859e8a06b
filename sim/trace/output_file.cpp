#include "sim/trace/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace sim::trace {

namespace {
constexpr std::size_t kBufferBytes = 1 << 16;
constexpr mode_t kCreateMode = 0666;
}  // namespace

// A regular file is truncated only once the lock is held, so a second run
// on the same file leaves the first one's output alone.
OutputFile::OutputFile(std::string what, std::string path) : what_(std::move(what)), path_(std::move(path)) {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, kCreateMode);
    if (fd < 0) throw OutputError("cannot write " + what_ + " " + path_ + ": " + std::strerror(errno));
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // A device (/dev/null) is anybody's to write.
    if (regular && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        ::close(fd);
        if (e == EWOULDBLOCK) throw OutputError(what_ + " " + path_ + " is being written by another run");
        throw OutputError("cannot lock " + what_ + " " + path_ + ": " + std::strerror(e));
    }
    if (regular && ::ftruncate(fd, 0) != 0) {
        const int e = errno;
        ::close(fd);
        throw OutputError("cannot write " + what_ + " " + path_ + ": " + std::strerror(e));
    }
    file_ = ::fdopen(fd, "w");
    if (file_ == nullptr) {
        const int e = errno;
        ::close(fd);
        throw OutputError("cannot write " + what_ + " " + path_ + ": " + std::strerror(e));
    }
    // Without the larger buffer the writes are only slower.
    (void)std::setvbuf(file_, nullptr, _IOFBF, kBufferBytes);
}

OutputFile::~OutputFile() { close(); }

void OutputFile::fail() {
    if (error_.empty()) error_ = "cannot write " + what_ + " " + path_ + ": " + std::strerror(errno);
    // What is buffered can no longer be written whole.
    std::FILE* f = std::exchange(file_, nullptr);
    (void)std::fclose(f);  // the error above is the one to report
}

bool OutputFile::flush() {
    if (file_ != nullptr && std::fflush(file_) != 0) fail();
    return !failed();
}

bool OutputFile::close() {
    if (file_ == nullptr) return !failed();
    if (std::fflush(file_) != 0) {
        fail();
        return false;
    }
    std::FILE* f = std::exchange(file_, nullptr);
    if (std::fclose(f) != 0 && error_.empty()) error_ = "cannot write " + what_ + " " + path_ + ": " + std::strerror(errno);
    return !failed();
}

}  // namespace sim::trace
