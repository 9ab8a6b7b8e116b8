// Helpers for tests and benchmarks of the local queue manager: a private
// root directory with a fresh default queue manager, and short forms of the
// thirteen calls.
#pragma once

#include <cstdint>
#include <string>

#include "binding/vxapi.h"

namespace vx::qm::testing {

// Points $VXQM_ROOT at a new empty directory (removed at destruction) and
// creates queue manager `name` as the default. The directory lies under
// `parent`, by default $TMPDIR or /tmp.
class ScratchRoot {
 public:
  explicit ScratchRoot(const std::string& name = "TQM", const std::string& parent = "");
  ~ScratchRoot();
  ScratchRoot(const ScratchRoot&) = delete;
  ScratchRoot& operator=(const ScratchRoot&) = delete;
  const std::string& path() const { return path_; }
  // Defines a queue through the admin layer; aborts the test program on
  // failure. `options` are vxqm-style pairs "max-depth=3,target=Q".
  void define(const std::string& queue, const std::string& type = "local", const std::string& options = "");

 private:
  std::string path_;
  std::string name_;
};

// A small file system of its own (an ext4 image mounted through a loop
// device), for tests of a full disk. Mounting needs root and a kernel that
// lets the process use loop devices; where it cannot be had, mounted() is
// false and reason() says why, so the test can report itself skipped.
class SmallDisk {
 public:
  explicit SmallDisk(int megabytes = 16);
  ~SmallDisk();  // unmounts and removes the image
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }
  const std::string& path() const { return mountPoint_; }
  // Writes a filler file until the file system refuses more.
  void fill();
  // Removes the filler again.
  void release();
  // Mounts it again read-only or read-write; false when that fails.
  bool remount(bool readOnly);

 private:
  std::string image_, mountPoint_, reason_;
  bool mounted_ = false;
};

struct Codes {
  VXLONG cc = -1;
  VXLONG rc = -1;
};

// A 48-character blank-padded name field.
std::string nameField(const std::string& name);

VXHCONN connect(const std::string& qm, Codes& codes);
VXHOBJ open(VXHCONN hconn, const std::string& queue, VXLONG options, Codes& codes, VXOD* odOut = nullptr);
// Puts `text` with default descriptor fields changed by the caller's `md`
// (when given) and put options `pmoOptions`.
Codes put(VXHCONN hconn, VXHOBJ hobj, const std::string& text, VXLONG pmoOptions = VXPMO_NO_SYNCPOINT,
          VXMD* md = nullptr);
// Gets into a 4096-byte buffer; `text` receives the returned bytes.
Codes get(VXHCONN hconn, VXHOBJ hobj, std::string& text, VXLONG gmoOptions = VXGMO_NO_SYNCPOINT,
          VXMD* md = nullptr, VXLONG waitMs = 0, VXLONG bufferLength = 4096, VXLONG* dataLength = nullptr);
VXLONG inquireInt(VXHCONN hconn, VXHOBJ hobj, VXLONG selector, Codes& codes);
std::string inquireText(VXHCONN hconn, VXHOBJ hobj, VXLONG selector, VXLONG length, Codes& codes);

}  // namespace vx::qm::testing
