// Helpers for tests and benchmarks of the local queue manager: a private
// root directory with a fresh default queue manager, and short forms of the
// thirteen calls.
#pragma once

#include <cstdint>
#include <string>

#include "binding/vxapi.h"

namespace vx::qm::testing {

// Points $VXQM_ROOT at a new empty directory (removed at destruction) and
// creates queue manager `name` as the default.
class ScratchRoot {
 public:
  explicit ScratchRoot(const std::string& name = "TQM");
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
