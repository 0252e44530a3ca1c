/*
 * Checks how FromErrno turns a host errno into a DOS error number. A table gives the error, two
 * flags about the operation and the expected number, and one loop runs through it, printing the
 * inputs of a row that fails.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/dos_error.h"

namespace platform::dos {
namespace {

struct ErrnoCase {
  int Error;
  bool Writing;
  bool DirectoryPartMissing;
  ErrorNumber Expected;
};

TEST(DosErrorTest, HostErrorsBecomeTheNumbersProgramsExpect) {
  // Three errors have rows for both settings of a flag: ENOENT turns from file to path not found
  // when the directory part is missing, while EIO and EINVAL turn into a write error when writing.
  const ErrnoCase cases[] = {
      {0, false, false, kOk},
      {ENOENT, false, false, kFileNotFound},
      {ENOENT, false, true, kPathNotFound},
      {ENOTDIR, false, false, kPathNotFound},
      {ENAMETOOLONG, false, false, kPathNotFound},
      {EMFILE, false, false, kTooManyOpenFiles},
      {ENFILE, false, false, kTooManyOpenFiles},
      {EACCES, false, false, kAccessDenied},
      {EPERM, false, false, kAccessDenied},
      {ENOTEMPTY, false, false, kAccessDenied},
      {EEXIST, false, false, kAccessDenied},
      {EBADF, false, false, kInvalidHandle},
      {ENOMEM, false, false, kNotEnoughMemory},
      {ENOEXEC, false, false, kBadFormat},
      {EXDEV, false, false, kNotSameDevice},
      {EROFS, true, false, kWriteProtected},
      {ENOMEDIUM, false, false, kDriveNotReady},
      {EIO, false, false, kDataError},
      {EIO, true, false, kWriteError},
      {ENOSPC, true, false, kWriteError},
      {EDQUOT, true, false, kWriteError},
      {EFBIG, true, false, kWriteError},
      {EINVAL, false, false, kAccessDenied},
      {EINVAL, true, false, kWriteError},
  };
  for (const ErrnoCase& c : cases)
    EXPECT_EQ(FromErrno(c.Error, c.Writing, c.DirectoryPartMissing), c.Expected)
        << "errno " << c.Error << " writing " << c.Writing << " dir missing " << c.DirectoryPartMissing;
}

}  // namespace
}  // namespace platform::dos
