#pragma once
// Where the program keeps its files, and the one way it replaces a file.

#include <sys/types.h>
#include <string>
#include <string_view>

namespace beanpod::platform {

// Directory of the running executable (from /proc/self/exe); empty when unknown.
std::string program_directory();
// The user's home: $HOME, else the password database's entry.
std::string home_directory();
// $XDG_DATA_HOME/beanpod, or ~/.local/share/beanpod (relative XDG values are
// ignored, as the XDG rules say).
std::string data_directory();
// $XDG_CONFIG_HOME/beanpod, or ~/.config/beanpod.
std::string config_directory();
// Directory part of a path ("." when it has none).
std::string parent_directory(std::string_view path);

// Creates the directory and any missing parents with `mode`; true when the
// directory exists afterwards. Existing directories keep their mode.
bool make_directories(const std::string& path, mode_t mode = 0700);

enum class ReadResult { ok, missing, failed };
// Reads a whole regular file. `missing` only when nothing exists at the path.
ReadResult read_file(const std::string& path, std::string& bytes);

// Writes all of `bytes` to `fd`, going on after short writes and signals;
// false (errno set) on an error.
bool write_all(int fd, std::string_view bytes);

// Writes all of `bytes` to `fd`, going on after short writes and signals;
// false (errno set) on an error.
bool write_all(int fd, std::string_view bytes);

// Replaces the file at `path` by `bytes` so that a reader (or a crash) sees
// either the old file or the new one, never a mix: a temporary file in the
// same directory, flushed to disk, then renamed over the old one. On failure
// errno tells why.
bool write_file_atomically(const std::string& path, std::string_view bytes, mode_t mode = 0600);

}  // namespace beanpod::platform
