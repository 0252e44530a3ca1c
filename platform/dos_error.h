// DOS error numbers as the programs see them, and the host's errno mapped onto them.
#pragma once

#include <cstdint>

namespace platform::dos {

using ErrorNumber = std::uint16_t;

inline constexpr ErrorNumber kOk = 0, kInvalidFunction = 1, kFileNotFound = 2, kPathNotFound = 3,
                             kTooManyOpenFiles = 4, kAccessDenied = 5, kInvalidHandle = 6, kNotEnoughMemory = 8,
                             kBadFormat = 11, kInvalidAccess = 12, kInvalidDrive = 15,
                             kCurrentDirectory = 16, kNotSameDevice = 17, kNoMoreFiles = 18,
                             kLockViolation = 33,
                             kReadError = 100, kWriteError = 101, kWriteProtected = 150,
                             kDriveNotReady = 152, kDataError = 154;

// ENOENT -> 2 (3 when `directoryPartMissing`), ENOTDIR, ENAMETOOLONG and ELOOP -> 3, EMFILE/ENFILE -> 4,
// EACCES/EPERM/ENOTEMPTY/EEXIST/EISDIR -> 5, EBADF -> 6, ENOMEM -> 8, ENOEXEC -> 11, EXDEV -> 17,
// EROFS -> 150, ENOMEDIUM -> 152, EIO -> 154 (101 when `writing`), ENOSPC/EDQUOT/EFBIG -> 101;
// anything else -> 5 (or 101 when writing).
[[nodiscard]] ErrorNumber FromErrno(int error, bool writing = false, bool directoryPartMissing = false);

}  // namespace platform::dos
