// The folders of a copy, on both sides, held through descriptors from the
// copy's roots down. Each folder is opened by its name relative to the
// descriptor of the folder above it, with O_NOFOLLOW: a link put in a
// folder's place at any moment is never followed, and no path is looked up
// again once the root is open. A link that the copy follows on purpose (one
// that the source's listing met) is followed by the rule of source_links.h.
//
// Descriptors are counted across the process. While more are open than the
// budget allows, a folder that nobody uses at the moment closes its own; it
// is opened again when next used, by walking down from the nearest folder
// above it that is still open, name by name, each step checked to be the
// same folder (device and inode) as before. The roots stay open.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>

namespace folio::caching {

// A folder's identity on its file system.
struct FolderId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FolderId&) const = default;
};

class HeldFolder {
 public:
  // While a Use lives, its folder's descriptor stays open.
  class Use {
   public:
    Use() = default;
    Use(Use&& other) noexcept;
    Use& operator=(Use&& other) noexcept;
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    ~Use();
    // The descriptor, or -1 when the folder could not be opened again
    // (error() tells why).
    int fd() const { return fd_; }
    int error() const { return error_; }
    explicit operator bool() const { return fd_ >= 0; }

   private:
    friend class HeldFolder;
    HeldFolder* folder_ = nullptr;
    int fd_ = -1;
    int error_ = 0;
  };

  ~HeldFolder();
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  // A walk's root, opened by its path (a link there is followed: the root
  // is the folder the user chose). Null, with `error` set, when it cannot
  // be opened as a folder.
  static std::shared_ptr<HeldFolder> open_root(const std::string& path, int& error);
  // A root opened by its name in the folder open at `dir`; a link there is
  // not followed (ELOOP).
  static std::shared_ptr<HeldFolder> open_root_at(int dir, const std::string& name, int& error);
  // The folder `name` in `parent`. A link in its place is not followed
  // (ELOOP), unless `follow_link`, for a link that the listing met there.
  // Null, with `error` set, when it cannot be opened.
  static std::shared_ptr<HeldFolder> open_in(const std::shared_ptr<HeldFolder>& parent, const std::string& name,
                                             bool follow_link, int& error);
  FolderId id() const { return id_; }

  // The folder's descriptor, opened again when it was closed.
  Use use();

  // Descriptors held open at once by the held folders of the process.
  static long open_count();
  // The number that may stay open while unused; by default a quarter of the
  // process's limit of open files. Tests set a small one.
  static void set_budget(long budget);
  static long budget();

 private:
  HeldFolder(std::shared_ptr<HeldFolder> parent, std::string name, bool follow_link, int fd, FolderId id);
  void release();
  // Opens the folder again from the nearest open folder above it; -1 with
  // `error` set when a step is gone or is no longer the same folder.
  int reopen(int& error);

  const std::shared_ptr<HeldFolder> parent_;
  const std::string name_;
  const bool follow_link_;
  const FolderId id_;
  std::mutex mutex_;
  int fd_;
  int users_ = 0;
};

}  // namespace folio::caching
