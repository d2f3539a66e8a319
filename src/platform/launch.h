// Starting programs and opening files and addresses with the desktop's
// default applications.
#pragma once

#include <sys/types.h>

#include <stdexcept>
#include <string>

namespace folio::platform {

// A start or open that failed; what() is the system's own description.
class LaunchError : public std::runtime_error {
 public:
  explicit LaunchError(const std::string& text, int error = 0) : std::runtime_error(text), error_(error) {}
  // The system's error number, or 0 when the failure has none.
  int error() const { return error_; }

 private:
  int error_;
};

// Starts `path` as a new process whose argument vector is the path alone: no
// shell, no search along PATH (a relative path counts from the working
// directory; one that begins with "-" is started as "./" and the path, so
// neither a script's interpreter nor the program reads it as an option). The child inherits the working directory and the environment,
// gets the default signal dispositions and an empty signal mask, and keeps
// only the standard descriptors 0, 1 and 2. It is not waited for: a detached
// thread reaps it when it ends, so no zombie stays. Returns the child's id.
// Throws LaunchError ("[Errno N] text", error() N) when the program cannot be
// started; N is ENOEXEC for a file that is no program of this system.
pid_t spawn_detached(const std::string& path);

// Standard output and standard error for the programs spawn_detached starts,
// in place of the program's own descriptors 1 and 2 (-1: the program's own).
// The debug window's capture points 1 and 2 at its pipe and hands the former
// descriptors here, so started programs never write into that pipe (and are
// not killed by SIGPIPE once it is gone). The descriptors must stay open.
void set_child_output(int out_fd, int err_fd);

// True for an existing regular file (links followed) that the user may
// execute.
bool is_user_executable_file(const std::string& path) noexcept;

// True for a file that the user may execute (as is_user_executable_file) and
// whose first bytes make it a program of this system: an ELF header or "#!".
// Files on vfat, exFAT, NTFS and SMB mounts all carry the execute bit, so the
// bit alone says nothing about a document there.
bool is_native_program(const std::string& path) noexcept;

// Opens a file or folder with the desktop's default application for it.
// Throws LaunchError with the desktop's text when the path cannot be examined
// or no application handles it. The application is not waited for.
void open_path(const std::string& path);

// Opens an address with the default application for its scheme (the web
// browser for http and https). Throws LaunchError with the desktop's text.
void open_address(const std::string& address);

}  // namespace folio::platform
