// The home platform's side of platform/os/file_space.h (the POSIX side is
// file_space.cpp).
#include "platform/os/file_space.h"

#include "platform/os/windows_detail.h"

namespace vx::os {

FileSpace::~FileSpace() { close(); }

Status FileSpace::open(const std::string& path) {
  close();
  HANDLE h = detail::openFile(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  if (h == INVALID_HANDLE_VALUE) return detail::lastFailure();
  fd_ = detail::handleToInt(h);
  return {};
}

Status FileSpace::allocate(std::uint64_t length) {
  if (fd_ < 0) return Status::failure(EBADF);
  HANDLE h = detail::intToHandle(fd_);
  // Only a file that is shorter grows: one that another process maps larger
  // must never shrink. Growing a file that is not sparse allocates its
  // clusters (a full disk fails here); the allocation size covers the rest.
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(h, &size)) return detail::lastFailure();
  if (static_cast<std::uint64_t>(size.QuadPart) < length) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
    if (!::SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end)) return detail::lastFailure();
  }
  FILE_STANDARD_INFO standard{};
  if (::GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard) &&
      static_cast<std::uint64_t>(standard.AllocationSize.QuadPart) < length) {
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(length);
    if (!::SetFileInformationByHandle(h, FileAllocationInfo, &allocation, sizeof allocation)) {
      const DWORD code = ::GetLastError();
      // A file system that cannot allocate ahead leaves the file as it was.
      if (code != ERROR_INVALID_PARAMETER && code != ERROR_NOT_SUPPORTED && code != ERROR_INVALID_FUNCTION &&
          code != ERROR_CALL_NOT_IMPLEMENTED) {
        return detail::failureOf(code);
      }
    }
  }
  return {};
}

void FileSpace::close() {
  if (fd_ >= 0) ::CloseHandle(detail::intToHandle(fd_));
  fd_ = -1;
}

Status fileSpace(const std::string& path, std::uint64_t& size, std::uint64_t& allocated) {
  HANDLE h = detail::openFile(path, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (h == INVALID_HANDLE_VALUE) return detail::lastFailure();
  detail::HandleCloser closer{h};
  FILE_STANDARD_INFO standard{};
  if (!::GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard)) return detail::lastFailure();
  size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
  allocated = static_cast<std::uint64_t>(standard.AllocationSize.QuadPart);
  return {};
}

}  // namespace vx::os
