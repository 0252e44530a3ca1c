#include <gtest/gtest.h>

#include <cerrno>
#include <set>

#include "platform/dos_error.h"

namespace platform::dos {
namespace {

// What a caller relies on, over every errno the host can give: a failure never reads as success,
// and the number is one the programs know (the toolkit has a German text for each of these).
TEST(DosErrorTest, EveryHostErrorIsAFailureTheProgramsKnow) {
  const std::set<ErrorNumber> known = {kFileNotFound,  kPathNotFound,   kTooManyOpenFiles, kAccessDenied,
                                       kInvalidHandle, kNotEnoughMemory, kBadFormat,        kNotSameDevice,
                                       kWriteError,    kWriteProtected,  kDriveNotReady,    kDataError};
  EXPECT_EQ(FromErrno(0), kOk);
  for (int error = 1; error < 4096; ++error)
    for (const bool writing : {false, true})
      for (const bool directoryMissing : {false, true}) {
        const ErrorNumber number = FromErrno(error, writing, directoryMissing);
        EXPECT_NE(number, kOk) << "errno " << error;
        EXPECT_TRUE(known.count(number)) << "errno " << error << " gives " << number;
      }
}

// The distinctions the boxes depend on: a missing directory part is a path, not a file; a full
// or failing disk while writing is a write error, and the same EIO while reading a read error.
TEST(DosErrorTest, TheCallersContextDecidesBetweenNeighbours) {
  EXPECT_EQ(FromErrno(ENOENT, false, false), kFileNotFound);
  EXPECT_EQ(FromErrno(ENOENT, false, true), kPathNotFound);
  EXPECT_EQ(FromErrno(EIO, false), kDataError);
  EXPECT_EQ(FromErrno(EIO, true), kWriteError);
  for (const int full : {ENOSPC, EDQUOT, EFBIG}) EXPECT_EQ(FromErrno(full, true), kWriteError) << full;
  EXPECT_EQ(FromErrno(EROFS, true), kWriteProtected);
}

}  // namespace
}  // namespace platform::dos
