// Reading a whole file with the reason when it cannot be read, as messages tell it
// ("No such file or directory", "is a directory", "larger than 64 MiB").
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace sim {

// False with the reason in *why (no path in it). A directory is refused by name, not left
// to fail as a read. Files larger than `max` bytes are refused.
bool read_whole_file(const std::string& path, std::vector<unsigned char>* out, std::string* why,
                     size_t max = size_t(1) << 30);
bool read_whole_file(const std::string& path, std::string* out, std::string* why, size_t max = size_t(1) << 30);

}  // namespace sim
