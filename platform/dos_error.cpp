/*
 * Maps a host errno to a DOS error number in one stateless switch; the flags settle only the
 * ambiguous cases.
 */
#include "platform/dos_error.h"

#include <cerrno>

namespace platform::dos {

ErrorNumber FromErrno(int error, bool writing, bool directoryPartMissing) {
  switch (error) {
    // Callers test the result as a condition, so only success may give zero.
    case 0:
      return kOk;
    case ENOENT:
      return directoryPartMissing ? kPathNotFound : kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case ENOTEMPTY:
    case EEXIST:
    case EISDIR:
      return kAccessDenied;
    case EBADF:
      return kInvalidHandle;
    case ENOMEM:
      return kNotEnoughMemory;
    case ENOEXEC:
      return kBadFormat;
    case EXDEV:
      return kNotSameDevice;
    case EROFS:
      return kWriteProtected;
    case ENOMEDIUM:
      return kDriveNotReady;
    case EIO:
      return writing ? kWriteError : kDataError;
    case ENOSPC:
    case EDQUOT:
    // With SIGXFSZ ignored (IgnoreFileSizeSignal), a write past the process's size limit fails
    // with EFBIG instead of ending the program.
    case EFBIG:
      return kWriteError;
    default:
      return writing ? kWriteError : kAccessDenied;
  }
}

}  // namespace platform::dos
