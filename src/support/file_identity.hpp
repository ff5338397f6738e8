// Which file a name reaches: two names of one file (the same name twice, a
// hard link, a symbolic link) give the same identity.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace kvmc {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

inline FileIdentity identity_of(const struct stat& status) {
  return {status.st_dev, status.st_ino};
}

}  // namespace kvmc
