/*
 * Reads a whole file through POSIX calls into a byte vector or a string, with one template behind
 * both overloads and failures turned into short reasons.
 */
#include "core/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

std::string size_text(size_t n) {
    // Only whole mebibytes are shortened: 67108864 gives "64 MiB", 1500000 stays "1500000 bytes".
    if (n >= (size_t(1) << 20) && n % (size_t(1) << 20) == 0) return std::to_string(n >> 20) + " MiB";
    return std::to_string(n) + " bytes";
}

template <class Buf>
bool read_into(const std::string& path, Buf* out, std::string* why, size_t max) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *why = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        *why = "is a directory";
        return false;
    }
    // An open failure or a directory leaves *out as it was; a failure from here on can leave part
    // of the file in it.
    out->clear();
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            *why = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        // Checked before appending, so a file of exactly max bytes still passes.
        if (out->size() + static_cast<size_t>(n) > max) {
            ::close(fd);
            *why = "larger than " + size_text(max);
            return false;
        }
        out->insert(out->end(), buf, buf + n);
    }
    ::close(fd);
    return true;
}

}  // namespace

bool read_whole_file(const std::string& path, std::vector<unsigned char>* out, std::string* why, size_t max) {
    return read_into(path, out, why, max);
}

bool read_whole_file(const std::string& path, std::string* out, std::string* why, size_t max) {
    return read_into(path, out, why, max);
}

}  // namespace sim
